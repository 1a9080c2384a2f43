#!/usr/bin/python3
"""Compiles the resource library's text sources into a C++ file of resources in the Windows
binary formats (menu and dialog templates, accelerator tables, DIB bitmaps) plus a string table.

Sources, one kind per file; '#' starts a comment, texts are double-quoted with \\t \\n \\" \\\\:
  strings.txt       <id> "text"
  menus.txt         menu <id> / popup "text" / item <id> "text" [grayed] [checked] / separator / end
  accelerators.txt  accelerators <id> / <command> [Ctrl+][Shift+][Alt+]<key> / end
  dialogs.txt       dialog <id> <x> <y> <cx> <cy> "caption" [child] / controls / end ("child": a page
                    placed inside another window, no caption or frame), a control being
                    <kind> <id> <x> <y> <cx> <cy> ["text" [<style>]]  (the style adds to the kind's)
                    control <id> <x> <y> <cx> <cy> "<window class>" <style> ["text"]
                    where a style is names or numbers joined by '|' (WS_GROUP|WS_TABSTOP|0x20)
  bitmaps.txt       bitmap <id> <drawing> <width> <height> <colour> [<colour>]
  images.txt        icon <id> <drawing> <size> <colour> [<colour>]
                    cursor <id> <drawing> <size> <hot x> <hot y> <colour> [<colour>]
  toolbars.txt      toolbar <id> <image width> <image height> / button <command> / separator / end
                    (the images come from the bitmap of the same id, one per button, left to right;
                    a toolbar without that bitmap is refused; a line pictures <id> names another);
                    a line images <normal> <disabled> <hot> <checked> <pressed> names the bar's
                    image lists (0: none), each of which must be a bitmap of a 23 x 22 picture per
                    button
A drawing may be a picture of resources/art (see art_draw), rendered there by the build; the
third argument names the folder of the rendered pictures.
Colours are 0xrrggbb. A missing source file has no resources of its kind.
"""
import math
import os
import shlex
import struct
import sys

MF_GRAYED, MF_CHECKED, MF_POPUP, MF_END = 0x1, 0x8, 0x10, 0x80
WS_CHILD, WS_VISIBLE, WS_TABSTOP, WS_BORDER, WS_VSCROLL = 0x40000000, 0x10000000, 0x00010000, 0x00800000, 0x00200000
WS_DISABLED, WS_GROUP, WS_HSCROLL = 0x08000000, 0x00020000, 0x00100000
# Classes a template names by atom.
ATOMS = {"button": 0x80, "edit": 0x81, "static": 0x82, "listbox": 0x83, "scrollbar": 0x84, "combobox": 0x85}
TRACKBAR = "msctls_trackbar32"
# kind: class (atom or name), style
CONTROLS = {
    "label": (0x82, WS_CHILD | WS_VISIBLE | 0x0),                          # SS_LEFT
    "button": (0x80, WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x0),            # BS_PUSHBUTTON
    "default": (0x80, WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x1),           # BS_DEFPUSHBUTTON
    "check": (0x80, WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x3),             # BS_AUTOCHECKBOX
    "edit": (0x81, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | 0x80), # ES_AUTOHSCROLL
    "combo": (0x85, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | 0x3),  # CBS_DROPDOWNLIST
    "list": (0x83, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | 0x1),  # LBS_NOTIFY
    "radio": (0x80, WS_CHILD | WS_VISIBLE | 0x9),                          # BS_AUTORADIOBUTTON
    "trackbar": (TRACKBAR, WS_CHILD | WS_VISIBLE | WS_TABSTOP | 0x1),      # TBS_AUTOTICKS
}
# Style names a source may use.
STYLES = {
    "WS_TABSTOP": WS_TABSTOP, "WS_GROUP": WS_GROUP, "WS_BORDER": WS_BORDER, "WS_VSCROLL": WS_VSCROLL,
    "WS_HSCROLL": WS_HSCROLL, "WS_DISABLED": WS_DISABLED,
    "SS_LEFT": 0x0, "SS_CENTER": 0x1, "SS_RIGHT": 0x2, "SS_ICON": 0x3, "SS_BITMAP": 0xE, "SS_ETCHEDHORZ": 0x10, "SS_NOPREFIX": 0x80,
    "SS_OWNERDRAW": 0xD, "SS_NOTIFY": 0x100, "SS_CENTERIMAGE": 0x200, "SS_SUNKEN": 0x1000,
    "ES_CENTER": 0x1, "ES_RIGHT": 0x2, "ES_MULTILINE": 0x4, "ES_AUTOHSCROLL": 0x80, "ES_READONLY": 0x800, "ES_NUMBER": 0x2000,
    "BS_PUSHBUTTON": 0x0, "BS_AUTOCHECKBOX": 0x3, "BS_AUTORADIOBUTTON": 0x9, "BS_LEFT": 0x100, "BS_RIGHT": 0x200,
    "BS_OWNERDRAW": 0xB, "BS_CENTER": 0x300, "BS_PUSHLIKE": 0x1000, "BS_NOTIFY": 0x4000,
    "CBS_DROPDOWN": 0x2, "CBS_DROPDOWNLIST": 0x3, "CBS_OWNERDRAWFIXED": 0x10, "CBS_SORT": 0x100, "CBS_HASSTRINGS": 0x200,
    "LBS_SORT": 0x2, "LBS_MULTIPLESEL": 0x8, "LBS_OWNERDRAWFIXED": 0x10, "LBS_HASSTRINGS": 0x40,
    "LBS_USETABSTOPS": 0x80, "LBS_EXTENDEDSEL": 0x800,
    "TVS_HASBUTTONS": 0x1, "TVS_HASLINES": 0x2, "TVS_LINESATROOT": 0x4, "TVS_EDITLABELS": 0x8,
    "TVS_SHOWSELALWAYS": 0x20,
    "TBS_AUTOTICKS": 0x1, "TBS_VERT": 0x2, "TBS_TOP": 0x4, "TBS_BOTH": 0x8, "TBS_NOTICKS": 0x10,
}
# DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
DIALOG_STYLE = 0x40 | 0x80 | 0x80000000 | 0x00C00000 | 0x00080000
# DS_SETFONT | DS_CONTROL | WS_CHILD
CHILD_DIALOG_STYLE = 0x40 | 0x400 | 0x40000000
VKEYS = {"Tab": 0x09, "Enter": 0x0D, "Esc": 0x1B, "Space": 0x20, "PgUp": 0x21, "PgDn": 0x22, "End": 0x23,
         "Home": 0x24, "Left": 0x25, "Up": 0x26, "Right": 0x27, "Down": 0x28, "Ins": 0x2D, "Del": 0x2E}
FVIRTKEY, FSHIFT, FCONTROL, FALT = 0x01, 0x04, 0x08, 0x10


class Error(Exception):
    pass


def lines(path):
    if not os.path.exists(path):
        return
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            try:
                words = shlex.split(raw, comments=True, posix=True)
            except ValueError as e:
                raise Error(f"{path}:{number}: {e}")
            if words:
                yield f"{path}:{number}", [unescape(w) for w in words]


def unescape(word):
    return word.replace("\\t", "\t").replace("\\n", "\n")


def integer(where, text, low, high, beyond):
    try:
        v = int(text, 0)
    except ValueError:
        raise Error(f"{where}: '{text}' is not a number")
    if not low <= v <= high:
        raise Error(f"{where}: {text} {beyond}")
    return v


def num(where, text):
    return integer(where, text, 0, 0xFFFF, "is not a resource id")


def sz(text):
    return text.encode("utf-16-le") + b"\0\0"


def block(it, opened):
    """The lines of a block up to its "end"."""
    for where, w in it:
        if w == ["end"]:
            return
        yield where, w
    raise Error(f"{opened}: no end")


def headed_blocks(path, kind, fields, usage, optional=0):
    """Each "<kind> <id> ..." block of a file: its place, words, id and the lines of its body."""
    seen = set()
    it = lines(path)
    for where, w in it:
        if w[0] != kind or not fields <= len(w) <= fields + optional:
            raise Error(f"{where}: expected {kind} <id> {usage}")
        ident = num(where, w[1])
        if ident in seen:
            raise Error(f"{where}: {kind} {ident} given twice")
        seen.add(ident)
        yield where, w, ident, block(it, where)


def strings(path):
    out = {}
    for where, w in lines(path):
        if len(w) != 2:
            raise Error(f"{where}: expected <id> \"text\"")
        i = num(where, w[0])
        if i in out:
            raise Error(f"{where}: string {i} given twice")
        out[i] = w[1]
    return out


def menus(path):
    out = {}
    it = lines(path)
    for where, w in it:
        if w[0] != "menu" or len(w) != 2:
            raise Error(f"{where}: expected menu <id>")
        out[num(where, w[1])] = b"\0\0\0\0" + menu_items(it, where)
    return out


def menu_items(it, opened):
    items = []  # (flags, id or None, text, children bytes)
    for where, w in it:
        if w[0] == "end":
            if not items:
                raise Error(f"{where}: an empty menu")
            blob = b""
            for n, (flags, ident, text, sub) in enumerate(items):
                if n == len(items) - 1:
                    flags |= MF_END
                blob += struct.pack("<H", flags)
                if ident is not None:
                    blob += struct.pack("<H", ident)
                blob += sz(text) + sub
            return blob
        if w[0] == "popup" and len(w) == 2:
            items.append((MF_POPUP, None, w[1], menu_items(it, where)))
        elif w[0] == "item" and len(w) >= 3:
            flags = 0
            for extra in w[3:]:
                flags |= {"grayed": MF_GRAYED, "checked": MF_CHECKED}.get(extra, -1)
                if flags < 0:
                    raise Error(f"{where}: unknown item flag '{extra}'")
            items.append((flags, num(where, w[1]), w[2], b""))
        elif w == ["separator"]:
            items.append((0, 0, "", b""))
        else:
            raise Error(f"{where}: expected popup, item, separator or end")
    raise Error(f"{opened}: no end")


def accelerators(path):
    out = {}
    it = lines(path)
    for where, w in it:
        if w[0] != "accelerators" or len(w) != 2:
            raise Error(f"{where}: expected accelerators <id>")
        entries = []
        for where2, a in block(it, where):
            if len(a) != 2:
                raise Error(f"{where2}: expected <command> <keys>")
            *mods, key = a[1].split("+")
            flags = FVIRTKEY
            for m in mods:
                flags |= {"Ctrl": FCONTROL, "Shift": FSHIFT, "Alt": FALT}.get(m, -1)
                if flags < 0:
                    raise Error(f"{where2}: unknown modifier '{m}'")
            if len(key) == 1 and key.isalnum():
                vk = ord(key.upper())
            elif key in VKEYS:
                vk = VKEYS[key]
            elif key[0] == "F" and key[1:].isdigit() and 1 <= int(key[1:]) <= 24:
                vk = 0x6F + int(key[1:])
            else:
                raise Error(f"{where2}: unknown key '{key}'")
            entries.append([flags, vk, num(where2, a[0])])
        if not entries:
            raise Error(f"{where}: an empty table")
        entries[-1][0] |= 0x80
        out[num(where, w[1])] = b"".join(struct.pack("<HHHH", f, k, c, 0) for f, k, c in entries)
    return out


def toolbars(path):
    """Version 1, image width and height, item count, then each item's command (0 for a separator);
    beside them the image lists a toolbar names (where, ids), which are not part of the resource."""
    out, lists = {}, {}
    for where, w, ident, body in headed_blocks(path, "toolbar", 4, "<image width> <image height>"):
        width, height = (integer(where, v, 1, 256, "is not an image size") for v in w[2:4])
        items = []
        for where2, b in body:
            if b[0] == "pictures":
                if len(b) != 2 or ("pictures", ident) in lists:
                    raise Error(f"{where2}: expected one pictures <bitmap id>")
                lists[("pictures", ident)] = (where2, integer(where2, b[1], 1, 65535, "is not a bitmap id"))
            elif b[0] == "images":
                if len(b) != 6 or ident in lists:
                    raise Error(f"{where2}: expected one images <normal> <disabled> <hot> <checked> <pressed>")
                lists[ident] = (where2, [integer(where2, v, 0, 65535, "is not a bitmap id") for v in b[1:]])
                if not lists[ident][1][0]:
                    raise Error(f"{where2}: a toolbar's image lists start with the normal one")
            elif b == ["separator"]:
                items.append(0)
            elif b[0] == "button" and len(b) == 2:
                command = num(where2, b[1])
                if command == 0:
                    raise Error(f"{where2}: a button needs a command")
                items.append(command)
            else:
                raise Error(f"{where2}: expected button <command>, separator or end")
        if not items:
            raise Error(f"{where}: an empty toolbar")
        out[ident] = struct.pack(f"<{4 + len(items)}H", 1, width, height, len(items), *items)
    return out, lists


# The flat bars' image lists are of 23 x 22 images.
LIST_WIDTH, LIST_HEIGHT = 23, 22


def check_toolbar_pictures(path, bars, lists, pictures):
    """Every toolbar has its bitmap of the same id, at least one image wide per button, and every
    image list it names is a bitmap of a 23 x 22 picture per button."""
    for ident, blob in bars.items():
        _, width, height, count = struct.unpack_from("<4H", blob)
        buttons = sum(1 for c in struct.unpack_from(f"<{count}H", blob, 8) if c)
        named, own = lists.get(("pictures", ident), (path, ident))
        if own not in pictures:
            raise Error(f"{named}: toolbar {ident} has no bitmap {own} for its pictures")
        bits_width, bits_height = struct.unpack_from("<ii", pictures[own], 4)
        if bits_height != height or bits_width < buttons * width:
            raise Error(f"{named}: bitmap {own} holds fewer than the {buttons} {width} x {height} pictures of its toolbar")
        where, ids = lists.get(ident, (None, []))
        for image in filter(None, ids):
            if image not in pictures:
                raise Error(f"{where}: toolbar {ident} names image list {image}, which has no bitmap")
            bits_width, bits_height = struct.unpack_from("<ii", pictures[image], 4)
            if bits_height != LIST_HEIGHT or bits_width < buttons * LIST_WIDTH:
                raise Error(f"{where}: image list {image} holds fewer than the {buttons} "
                            f"{LIST_WIDTH} x {LIST_HEIGHT} pictures of toolbar {ident}")


def align4(blob):
    return blob + b"\0" * (-len(blob) % 4)


def coord(where, text):
    return integer(where, text, -32768, 32767, "does not fit a dialog unit")


def style(where, text):
    v = 0
    for part in text.split("|"):
        if part in STYLES:
            v |= STYLES[part]
        elif part[:1].isdigit():
            v |= integer(where, part, 0, 0xFFFFFFFF, "does not fit a 32-bit style")
        else:
            raise Error(f"{where}: unknown style '{part}'")
    return v


def control_id(where, text):
    # -1 (no id) is allowed, as the resource compilers allow it, and so are the framework's ids
    # above 32767 (the help button's 57670).
    return integer(where, text, -32768, 65535, "does not fit a control id") & 0xFFFF


def dialog_control(where, c):
    """One control line: (class atom or name, style, id, x, y, cx, cy, text)."""
    if c[0] == "control":
        if len(c) not in (8, 9):
            raise Error(f"{where}: expected control <id> <x> <y> <cx> <cy> \"<class>\" <style> [\"text\"]")
        name = c[6]
        if not name or len(name) > 255 or name[0].isdigit():
            raise Error(f"{where}: '{name}' is not a window class name")
        cls = ATOMS.get(name.lower(), name)
        bits = WS_CHILD | WS_VISIBLE | style(where, c[7])
        text = c[8] if len(c) == 9 else ""
    else:
        if c[0] not in CONTROLS or len(c) not in (6, 7, 8):
            raise Error(f"{where}: expected <kind> <id> <x> <y> <cx> <cy> [\"text\" [<style>]] or control ...")
        cls, bits = CONTROLS[c[0]]
        if len(c) == 8:
            bits |= style(where, c[7])
        text = c[6] if len(c) >= 7 else ""
    return cls, bits, control_id(where, c[1]), [coord(where, v) for v in c[2:6]], text


def dialogs(path):
    out = {}
    for where, w, ident, body in headed_blocks(path, "dialog", 7, "<x> <y> <cx> <cy> \"caption\" [child]", 1):
        if len(w) == 8 and w[7] != "child":
            raise Error(f"{where}: '{w[7]}' is not a dialog option")
        x, y, cx, cy = (coord(where, v) for v in w[2:6])
        controls = []
        for where2, c in body:
            cls, bits, cid, box, text = dialog_control(where2, c)
            item = struct.pack("<IIhhhhH", bits, 0, *box, cid)
            item += struct.pack("<HH", 0xFFFF, cls) if isinstance(cls, int) else sz(cls)
            item += sz(text) + b"\0\0"
            controls.append(item)
        blob = struct.pack("<IIHhhhh", CHILD_DIALOG_STYLE if len(w) == 8 else DIALOG_STYLE, 0, len(controls), x, y, cx, cy)
        blob += b"\0\0" + b"\0\0" + sz(w[6]) + struct.pack("<H", 8) + sz("MS Shell Dlg")
        for item in controls:
            blob = align4(blob) + item
        out[ident] = blob
    return out


def colour(where, text):
    if len(text) != 8 or not text.startswith("0x"):
        raise Error(f"{where}: colours are 0xrrggbb")
    v = int(text[2:], 16)
    return (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF


WHITE = (255, 255, 255)


def mix(a, b, t):
    return tuple(round(p + (q - p) * t) for p, q in zip(a, b))


def field_pixel(x, y, width, height, face, rim):
    # Lit from above: the face darkens a little downwards, the inner top edge is in shadow and the
    # inner bottom edge catches the light. Grey colours give grey pixels (the cache tints those).
    if x in (0, width - 1) or y in (0, height - 1):
        return rim
    if y == 1:
        return mix(face, rim, 0.45)
    if x == 1:
        return mix(face, rim, 0.2)
    if y == height - 2:
        return mix(face, WHITE, 0.5)
    return mix(face, rim, 0.1 * (y - 2) / max(1, height - 5))


def in_down_arrow(x, y, width, height):
    # A down arrow centred on the picture, about half its width wide and a quarter of it tall.
    rows = max(1, (width - 1) // 4)
    top = (height - rows) // 2
    reach = rows - 1 - (y - top) + (0 if width % 2 else 0.5)
    return top <= y < top + rows and abs(x - (width - 1) / 2) <= reach


def drop_pixel(x, y, width, height, face, ink):
    if x == 0 or x == width - 1 or y in (0, height - 1):
        return ink
    if in_down_arrow(x, y, width, height):
        return ink
    t = (y - 1) / max(1, height - 3)
    return mix(mix(face, WHITE, 0.35), mix(face, ink, 0.15), t)


def grey(c):
    g = round(0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2])
    return (g, g, g)


# The faces of a lamp button strip, in image-list order: off, hot, pressed, disabled, lit.
LAMP_STATES = 5


def lamp_pixel(x, y, size, lamp, ground):
    state, x = divmod(x, size)
    shift = 1 if state == 2 else 0
    rim = (24, 26, 30)
    # A square key with a one-pixel dark rim and a face that catches the light from above.
    if x in (0, size - 1) or y in (0, size - 1):
        return rim
    top = mix(ground, WHITE, 0.22 if state == 1 else 0.12)
    face = mix(top, mix(ground, rim, 0.35), (y - 1) / max(1, size - 3))
    if state == 2:
        face = mix(face, rim, 0.3)
    if state == 3:
        face, lamp = grey(face), grey(mix(lamp, ground, 0.5))
    elif state != 4:
        lamp = mix(lamp, ground, 0.35 if state == 1 else 0.6)
    # The lamp: a disc of a third of the key, its edge smoothed over one pixel.
    c = (size - 1) / 2
    dx, dy = x - c - shift, y - c - shift
    radius = size / 3
    d = (dx * dx + dy * dy) ** 0.5
    cover = max(0.0, min(1.0, radius + 0.5 - d))
    if state == 4 and d < radius / 2.5 and dx < 0 and dy < 0:
        lamp = mix(lamp, WHITE, 0.45)  # the glint of a lit lamp
    return mix(face, lamp, cover)


def header_tool_pixel(arrow, x, y, face_width, height, face, lit):
    # Normal, hot, pressed, disabled and checked faces of a header tool: flat, so a picture of the
    # bar tells which tool sits where and whether it is checked; a dark rim, an arrow on drop-downs.
    state, x = divmod(x, face_width)
    rim = (24, 26, 30)
    if x in (0, face_width - 1) or y in (0, height - 1):
        return rim
    if arrow and in_down_arrow(x, y, face_width, height):
        return rim
    if state == 1:
        return mix(face, WHITE, 0.25)
    if state == 2:
        return mix(face, rim, 0.3)
    if state == 3:
        return grey(face)
    return lit if state == 4 else face


# Segmented level meters: start cap, lower and upper zone strips of 2-pixel segments and an end
# cap, the unlit picture then the lit one, along the meter; across it three row bands.
VU_START, VU_END, VU_SEGMENT, VU_FIRST, VU_LAST = 5, 9, 2, 9, 8


def vumeter_pixel(along, across, length, extent, lower, upper, first=VU_FIRST, last=VU_LAST):
    half = length // 2
    lit, along = divmod(along, half) if along < 2 * half else (1, half - 1)
    n = (half - VU_START - VU_END) // 2
    black = (0, 0, 0)
    if across in (first - 1, extent - 1) or across == extent - last - 1:
        return black  # the last line of each row band keeps rows apart
    if along < VU_START:
        c = mix(lower, WHITE, 0.3) if lit else mix(lower, black, 0.8)
    elif along < VU_START + 2 * n:
        c = lower if along < VU_START + n else upper
        if not lit:
            c = mix(c, black, 0.75)
        if (along - VU_START) % VU_SEGMENT == 0:
            c = mix(c, black, 0.5)  # the gap that starts every segment
    else:
        c = (255, 32, 32) if lit else (64, 0, 0)
    return c


def vumeter_bands(kind, where):
    parts = kind.split("-")
    if len(parts) == 1:
        return VU_FIRST, VU_LAST
    if len(parts) != 3 or not all(p.isdigit() and int(p) >= 2 for p in parts[1:]):
        raise Error(f"{where}: a meter's row bands are written -first-last")
    return int(parts[1]), int(parts[2])


INK = (32, 32, 32)


def node_pixel(kind, x, y, size, c1, c2):
    """The small pictures of tree nodes and the copy cursor; c2 is the clear colour."""
    u = size / 16  # drawn on a 16 x 16 grid, scaled
    gx, gy = int(x / u), int(y / u)
    if kind == "folder":  # a closed folder: tab on the top left
        if 2 <= gy <= 3 and 1 <= gx <= 6 or 4 <= gy <= 13 and 1 <= gx <= 14:
            edge = gy in (2, 4, 13) or gx in (1, 14)
            return INK if edge else c1
    elif kind == "folderopen":  # the folder with its lid tipped forward
        if 2 <= gy <= 3 and 1 <= gx <= 6 or 4 <= gy <= 7 and 1 <= gx <= 13:
            return INK if gy in (2, 4) or gx in (1, 13) else c1
        if 7 <= gy <= 13 and 1 + (13 - gy) // 2 <= gx <= 14 - (13 - gy) // 3:
            edge = gy in (7, 13) or gx == 1 + (13 - gy) // 2 or gx == 14 - (13 - gy) // 3
            return INK if edge else tuple(min(255, v + 40) for v in c1)
    elif kind == "page":  # a sheet with lines of text in c1
        if 1 <= gy <= 14 and 3 <= gx <= 12:
            if gy in (1, 14) or gx in (3, 12):
                return INK
            return c1 if gy % 3 == 1 and 5 <= gx <= 10 else (255, 255, 255)
    elif kind == "tag":  # one named entry: a bar with a dot
        if 5 <= gy <= 10 and 2 <= gx <= 13:
            if gy in (5, 10) or gx in (2, 13):
                return INK
            return (255, 255, 255) if 4 <= gx <= 5 and 7 <= gy <= 8 else c1
    elif kind == "keys":  # a keyboard: white keys with black ones in c1
        if 4 <= gy <= 12 and 1 <= gx <= 14:
            if gy in (4, 12) or gx in (1, 14):
                return INK
            if gy <= 8 and gx % 3 == 0:
                return c1
            return INK if gx % 3 == 2 and gy > 8 else (255, 255, 255)
    elif kind == "stack":  # cards behind each other
        for k in (2, 0):
            if 2 + k <= gy <= 11 + k and 4 - k <= gx <= 13 - k:
                edge = gy in (2 + k, 11 + k) or gx in (4 - k, 13 - k)
                return INK if edge else c1 if k == 0 else tuple(v // 2 + 100 for v in c1)
    elif kind == "dial":  # a round knob with a pointer
        dx, dy = gx - 7.5, gy - 7.5
        r = dx * dx + dy * dy
        if r <= 42:
            return INK if r > 30 or (abs(dx) < 1 and dy < 0) else c1
    elif kind == "copyarrow":  # the arrow cursor with a plus box
        if gx <= gy <= 11 and gx <= 7 and (gx == 0 or gx == gy or gy == 11):
            return INK
        if gx < gy < 11 and gx < 7 and gx > 0:
            return (255, 255, 255)
        if 9 <= gx <= 15 and 9 <= gy <= 15:
            return INK if gx in (9, 15) or gy in (9, 15) or gx == 12 or gy == 12 else (255, 255, 255)
    elif kind in TOOL_DRAWINGS:
        return tool_pixel(kind, gx, gy, c1, c2)
    return c2


def tool_pixel(kind, gx, gy, c1, c2):
    """The editors' mouse-tool cursors on the 16 x 16 grid: c1 ink, white inside, c2 clear."""
    white = (255, 255, 255)
    if kind == "move":  # a cross of four arrows
        if gx in (7, 8) and 2 <= gy <= 13 or gy in (7, 8) and 2 <= gx <= 13:
            return c1
        for d in range(3):
            if gy == d and 7 - d <= gx <= 8 + d or gy == 15 - d and 7 - d <= gx <= 8 + d:
                return c1
            if gx == d and 7 - d <= gy <= 8 + d or gx == 15 - d and 7 - d <= gy <= 8 + d:
                return c1
    elif kind == "copymove":  # the four arrows with a plus box
        if 9 <= gx <= 15 and 9 <= gy <= 15:
            return c1 if gx in (9, 15) or gy in (9, 15) or gx == 12 or gy == 12 else white
        return tool_pixel("move", gx, gy, c1, c2)
    elif kind == "pencil":  # a pencil from the top right, its point (the hot spot) bottom left
        d = gx + gy
        if 15 <= d <= 17 and gx >= 1 and gy <= 14:
            return c1 if d in (15, 17) or gx <= 2 else white
        if gx == 0 and gy == 15:
            return c1
    elif kind == "eraser":  # a block with a dark tip bottom left
        d, e = gx + gy, gx - gy
        if 12 <= d <= 20 and -6 <= e <= 6:
            return c1 if d in (12, 20) or e in (-6, 6) or d <= 14 else white
    elif kind == "scrub":  # a speaker with sound lines
        if 5 <= gy <= 10 and 1 <= gx <= 3 or 4 <= gx <= 7 and abs(gy - 7.5) <= gx - 1.5:
            return c1
        if gx in (10, 13) and 4 <= gy <= 11:
            return c1
    elif kind == "brush":  # a round brush head on a handle
        dx, dy = gx - 4, gy - 11
        if dx * dx + dy * dy <= 12:
            return c1
        if 6 <= gx <= 14 and 1 <= gy <= 9 and abs((gx - 6) - (9 - gy)) <= 1:
            return c1
    elif kind == "zoom":  # a magnifier
        dx, dy = gx - 6, gy - 6
        r = dx * dx + dy * dy
        if r <= 25:
            return c1 if r >= 13 or dx == 0 and abs(dy) <= 2 or dy == 0 and abs(dx) <= 2 else white
        if 10 <= gx <= 15 and abs(gx - gy) <= 1:
            return c1
    elif kind == "velocity":  # an up and down arrow on a bar
        if gx == 7 and 1 <= gy <= 12 or gy == 14 and 2 <= gx <= 12:
            return c1
        if 1 <= gy <= 4 and abs(gx - 7) <= gy - 1 or 9 <= gy <= 12 and abs(gx - 7) <= 12 - gy:
            return c1
    elif kind == "edge":  # a bar with arrows to both sides
        if gx == 7 and 2 <= gy <= 13 or gy == 7 and 1 <= gx <= 14:
            return c1
        if 1 <= gx <= 4 and abs(gy - 7) <= gx - 1 or 11 <= gx <= 14 and abs(gy - 7) <= 14 - gx:
            return c1
    elif kind == "scalearrow":  # the arrow with a small staff in the corner
        if gx <= gy <= 11 and gx <= 7 and (gx == 0 or gx == gy or gy == 11):
            return c1
        if gx < gy < 11 and 0 < gx < 7:
            return white
        if 9 <= gx <= 15 and gy in (10, 12, 14):
            return c1
    elif kind == "scalesize":  # the north-south arrow with a small staff
        if gx == 4 and 1 <= gy <= 14 or 1 <= gy <= 3 and abs(gx - 4) <= gy or 12 <= gy <= 14 and abs(gx - 4) <= 15 - gy:
            return c1
        if 9 <= gx <= 15 and gy in (6, 8, 10):
            return c1
    elif kind == "scalepencil":  # the pencil with a small staff
        if 10 <= gx <= 15 and gy in (10, 12, 14) and gx + gy > 17:
            return c1
        return tool_pixel("pencil", gx, gy, c1, c2)
    elif kind.startswith("cropright"):  # the left edge's drawing mirrored
        return tool_pixel("cropleft" + kind[len("cropright"):], 15 - gx, gy, c1, c2)
    elif kind.startswith("cropleft"):  # a bracket opening right on a two-way arrow, a fade line
        if gx == 7 and 1 <= gy <= 14 or gy in (1, 14) and 7 <= gx <= 9:
            return c1
        if gy == 7 and 1 <= gx <= 14 or 1 <= gx <= 3 and abs(gy - 7) <= gx - 1:
            return c1
        if 12 <= gx <= 14 and abs(gy - 7) <= 14 - gx:
            return c1
        # With a fade on that side its slope; fade follow draws it twice as thick.
        fade = (23,) if kind == "cropleftfade" else (22, 23) if kind == "cropleftfollow" else ()
        if gx + gy in fade and 9 <= gx <= 14:
            return c1
    elif kind == "slip":  # a window with the contents' arrow through it
        if gx in (4, 11) and 3 <= gy <= 12 or gy in (3, 12) and 4 <= gx <= 11:
            return c1
        if gy == 7 and 0 <= gx <= 15 or gx <= 2 and abs(gy - 7) <= gx or gx >= 13 and abs(gy - 7) <= 15 - gx:
            return c1
    elif kind == "boundary":  # two edges meeting, arrows to both sides
        if gx in (6, 9) and 2 <= gy <= 13 or gy == 7 and 1 <= gx <= 14:
            return c1
        if 1 <= gx <= 3 and abs(gy - 7) <= gx - 1 or 12 <= gx <= 14 and abs(gy - 7) <= 14 - gx:
            return c1
    return c2


TOOL_DRAWINGS = ("move", "copymove", "pencil", "eraser", "scrub", "brush", "zoom", "velocity", "edge",
                 "scalearrow", "scalesize", "scalepencil", "cropleft", "cropright", "cropleftfade", "croprightfade",
                 "cropleftfollow", "croprightfollow", "slip", "boundary")


def turn_pixel(frame, x, y, width, height, c1, c2):
    dx, dy = x - (width - 1) / 2, y - (height - 1) / 2
    r = math.hypot(dx, dy) / (min(width, height) / 2)
    if r < 0.35 or r > 0.95:
        return c2
    spoke = round(math.atan2(dy, dx) / (math.pi / 3)) % 6
    angle = spoke * math.pi / 3
    # distance from the spoke's line
    if abs(-math.sin(angle) * dx + math.cos(angle) * dy) > max(1.0, min(width, height) / 14):
        return c2
    return c1 if spoke == frame else (160, 160, 160)


def knob_pixel(x, y, size, frames, pointer, face):
    """Frame x // size of a dial: a disc in face with a pointer in pointer, from 225 degrees (the
    first frame) clockwise to -45 degrees (the last), on a dark ground."""
    frame, x = divmod(x, size)
    dx, dy = x - (size - 1) / 2, (size - 1) / 2 - y
    radius = size / 2 - 1
    if dx * dx + dy * dy > radius * radius:
        # The ends of the range marked in the corners below the dial, along 225 and -45 degrees.
        if dy < 0 and abs(abs(dx) + dy) <= 0.75 and dx * dx + dy * dy <= (radius + max(2.0, size / 6)) ** 2:
            return (150, 156, 166)
        return (29, 32, 38)
    angle = math.radians(225 - 270 * frame / max(1, frames - 1))
    along = math.cos(angle) * dx + math.sin(angle) * dy
    across = abs(-math.sin(angle) * dx + math.cos(angle) * dy)
    return pointer if along > radius * 0.2 and across <= max(1.0, size / 16) else face


NODE_DRAWINGS = ("folder", "folderopen", "page", "tag", "keys", "stack", "dial", "copyarrow") + TOOL_DRAWINGS


# One octave of keys (left, top, right, bottom): the black keys, then the white keys C to B.
OCTAVE_BLACK = ((13, 0, 28, 66), (38, 0, 53, 66), (77, 0, 91, 66), (102, 0, 116, 66), (126, 0, 141, 66))
OCTAVE_WHITE = ((0, 0, 22, 105), (22, 0, 44, 105), (44, 0, 66, 105), (66, 0, 88, 105), (88, 0, 110, 105),
                (110, 0, 131, 105), (131, 0, 153, 105))


def octave_pixel(x, y, white, black):
    for l, t, r, b in OCTAVE_BLACK:
        if l <= x < r and t <= y < b:
            return black
    for l, t, r, b in OCTAVE_WHITE:
        if l <= x < r and t <= y < b:
            return (64, 64, 64) if x in (l, r - 1) or y == b - 1 else white
    return white


# Pictures drawn from the SVG sources in resources/art, rendered by the build (rsvg-convert) into
# <name>.png on a 16-unit grid and <name>@2.png at twice that; each source is a row of 16 x 16
# cells, one picture per cell. A bitmap or image names one as
#   art:<name>[.<cell>][:<state>]   the pictures on the clear colour c1 (a strip, one per cell)
#   face:<name>[.<cell>][:<state>]  the pictures on a ground from c1 down to c2
#   tool:<name>[.<cell>]            the five flat faces of a header tool (face c1, checked c2)
#   lamp:<name>.<cell>              a round lamp c1 on the clear colour c2 with the cell's letter
ART_DIR = None
ART_STATES = ("normal", "hot", "pressed", "disabled", "checked", "lit")
ART_GRID = 16
# The bar face the edges of a picture on a clear colour are smoothed against.
ART_BAR = (192, 192, 192)
_art_cache = {}


def read_png(path, where):
    """An 8-bit RGBA or RGB PNG as rows of (r, g, b, a)."""
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Error(f"{where}: {path} is not a PNG")
    pos, idat, head = 8, b"", None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    if not head or head[2] != 8 or head[3] not in (2, 6) or head[6] != 0:
        raise Error(f"{where}: {path} is not an 8-bit RGB(A) PNG")
    width, height, channels = head[0], head[1], 4 if head[3] == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prior = [], bytearray(stride)
    for y in range(height):
        at = y * (stride + 1)
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = prior[i]
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                corner = prior[i - channels] if i >= channels else 0
                pa, pb, pc = abs(up - corner), abs(left - corner), abs(left + up - 2 * corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        prior = line
        if channels == 4:
            rows.append([tuple(line[i:i + 4]) for i in range(0, stride, 4)])
        else:
            rows.append([tuple(line[i:i + 3]) + (255,) for i in range(0, stride, 3)])
    return rows


def rendered(name, doubled, where):
    """The rows of a source as the build rendered it, at its own size or twice it; read once."""
    key = ("rows", name, doubled)
    if key not in _art_cache:
        if ART_DIR is None:
            raise Error(f"{where}: picture '{name}' needs the rendered art folder")
        path = os.path.join(ART_DIR, name + ("@2" if doubled else "") + ".png")
        if not os.path.exists(path):
            raise Error(f"{where}: no picture source resources/art/{name}.svg")
        _art_cache[key] = read_png(path, where)
    return _art_cache[key]


def art_cells(name, size, where):
    """The cells of a source rendered at size pixels per cell."""
    key = (name, size)
    if key not in _art_cache:
        rows = rendered(name, size == 2 * ART_GRID, where)
        if len(rows) != size or len(rows[0]) % size:
            raise Error(f"{where}: resources/art/{name}.svg is not a row of {ART_GRID}-unit cells")
        _art_cache[key] = [[r[c * size:(c + 1) * size] for r in rows] for c in range(len(rows[0]) // size)]
    return _art_cache[key]


def art_spec(kind, where):
    """(way, name, cells or None, state) of an art drawing's name; a bar that shows some of a
    source's pictures names them in its order, as cells joined by commas."""
    way, _, rest = kind.partition(":")
    name, _, state = rest.partition(":")
    name, _, cell = name.partition(".")
    state = state or "normal"
    cells = cell.split(",") if cell else []
    if (not name or state not in ART_STATES or not all(c.isdigit() for c in cells)
            or way in ("tool", "lamp") and (state != "normal" or len(cells) > 1)):
        raise Error(f"{where}: expected {way}:<name>[.<cell>[,<cell>...]][:<state>], a state being {', '.join(ART_STATES)}")
    return way, name, [int(c) for c in cells] if cells else None, state


def glyph_state(glyph, state):
    """A picture's pixels in a button state: hot lighter, pressed darker and a pixel down and
    right, disabled grey and faint; checked and lit keep the picture (the ground shows them)."""
    size = len(glyph)
    if state == "pressed":
        glyph = [[(0, 0, 0, 0)] + r[:-1] for r in [[(0, 0, 0, 0)] * size] + glyph[:-1]]
    out = []
    for row in glyph:
        line = []
        for r, g, b, a in row:
            c = (r, g, b)
            if state == "hot":
                c = mix(c, WHITE, 0.25)
            elif state == "pressed":
                c = mix(c, (0, 0, 0), 0.2)
            elif state == "disabled":
                c, a = mix(grey(c), (150, 150, 150), 0.55), a * 0.75
            line.append(c + (a,))
        out.append(line)
    return out


def checked_ground(x, y, width, height, ground):
    # A pressed-in box of the accent colour behind a checked picture, so it reads on any face.
    if x in (0, width - 1) or y in (0, height - 1):
        return (40, 70, 120)
    return (156, 192, 236) if x > 1 and y > 1 else (110, 140, 190)


def avoid(c, clear):
    # A picture's pixel never takes the clear colour by chance.
    return (c[0], c[1] ^ 1, c[2]) if c == clear else c


def lamp_art(name, cell, width, height, lamp, clear, where):
    """A round lamp in lamp on the clear colour, as the plain lamp drawing, with a letter of the
    art on it: dark on a bright lamp, a paler lamp colour on a dark one."""
    cells = art_cells(name, ART_GRID, where)
    if cell is None or cell[0] >= len(cells):
        raise Error(f"{where}: a lamp names a cell of resources/art/{name}.svg")
    glyph = cells[cell[0]]
    ink = (26, 28, 32) if sum(grey(lamp)) / 3 > 110 else mix(lamp, WHITE, 0.6)
    ox, oy = (width - ART_GRID) // 2, (height - ART_GRID) // 2
    reach = (min(width, height) / 2 - 1) ** 2
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            dx, dy = x - (width - 1) / 2, y - (height - 1) / 2
            if dx * dx + dy * dy > reach:
                row.append(clear)
                continue
            gx, gy = x - ox, y - oy
            a = glyph[gy][gx][3] if 0 <= gx < ART_GRID and 0 <= gy < ART_GRID else 0
            row.append(avoid(mix(lamp, ink, a / 255), clear))
        rows.append(row)
    return rows


def art_draw(kind, width, height, c1, c2, where):
    way, name, cell, state = art_spec(kind, where)
    if way == "lamp":
        return lamp_art(name, cell, width, height, c1, c2, where)
    faces = 5 if way == "tool" else 1
    if width % faces:
        raise Error(f"{where}: a tool strip is five faces side by side")
    face_width = width // faces
    size = 2 * ART_GRID if min(face_width, height) >= 2 * ART_GRID and way != "tool" else ART_GRID
    cells = art_cells(name, size, where)
    if cell is not None:
        for c in cell:
            if c >= len(cells):
                raise Error(f"{where}: resources/art/{name}.svg has no cell {c}")
        cells = [cells[c] for c in cell]
    if faces == 1 and width % len(cells):
        raise Error(f"{where}: {width} pixels do not split into the {len(cells)} pictures of resources/art/{name}.svg")
    step = face_width if faces == 5 else width // len(cells)
    if step < size or height < size:
        raise Error(f"{where}: a cell of {step} x {height} is smaller than the {size}-pixel pictures")
    ox, oy = (step - size) // 2, (height - size) // 2
    rows = []
    glyphs = {}
    for y in range(height):
        row = []
        for x in range(width):
            index, cx = divmod(x, step)
            if faces == 5:
                face_state = ("normal", "hot", "pressed", "disabled", "checked")[index]
                ground = header_tool_pixel(False, x, y, face_width, height, c1, c2)
                if index not in glyphs:
                    glyphs[index] = glyph_state(cells[0], face_state)
            else:
                if way == "face":
                    ground = mix(c1, c2, y / max(1, height - 1))
                elif state in ("checked", "lit"):
                    ground = checked_ground(cx, y, step, height, c1)
                else:
                    ground = c1
                if index not in glyphs:
                    glyphs[index] = glyph_state(cells[index], state)
            g = glyphs[index]
            gx, gy = cx - ox, y - oy
            r, gr, b, a = g[gy][gx] if 0 <= gx < size and 0 <= gy < size else (0, 0, 0, 0)
            if faces == 5 and (cx in (0, face_width - 1) or y in (0, height - 1)):
                a = 0  # the rim stays whole
            if way == "art" and state not in ("checked", "lit"):
                # On a clear colour a pixel is the picture's or clear; edges smoothed against the bar.
                row.append(avoid(mix(ART_BAR, (r, gr, b), a / 255), c1) if a >= 128 else c1)
            else:
                row.append(mix(ground, (r, gr, b), a / 255))
        rows.append(row)
    return rows


def picture_draw(kind, width, height, clear, where):
    """A picture drawn at its own size (a unit a pixel), its source a row of cells as wide and as
    high as the bitmap, on the clear colour."""
    name, _, cell = kind.partition(":")[2].partition(".")
    if not name or cell and not cell.isdigit():
        raise Error(f"{where}: expected picture:<name>[.<cell>]")
    rows = rendered(name, False, where)
    if len(rows) != height or len(rows[0]) % width:
        raise Error(f"{where}: resources/art/{name}.svg is not a row of {width} x {height} pictures")
    cell = int(cell or 0)
    if cell >= len(rows[0]) // width:
        raise Error(f"{where}: resources/art/{name}.svg has no cell {cell}")
    return [[avoid(p[:3], clear) if p[3] >= 128 else clear for p in r[cell * width:(cell + 1) * width]] for r in rows]


def draw(kind, width, height, c1, c2, where):
    """Pixels top row first, each (r, g, b)."""
    if kind.startswith("picture:"):
        return picture_draw(kind, width, height, c1, where)
    if ":" in kind and kind.split(":")[0] in ("art", "face", "tool", "lamp"):
        return art_draw(kind, width, height, c1, c2, where)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if kind in NODE_DRAWINGS:
                if width != height:
                    raise Error(f"{where}: a node picture is square")
                row.append(node_pixel(kind, x, y, width, c1, c2))
            elif kind == "gradient":  # top to bottom, c1 to c2
                t = y / max(1, height - 1)
                row.append(tuple(round(a + (b - a) * t) for a, b in zip(c1, c2)))
            elif kind == "cap":  # a fader cap: a face in c1 with a line in c2 across the middle, dark rim
                rim = x in (0, width - 1) or y in (0, height - 1)
                mid = abs(y - (height - 1) / 2) < 1
                row.append((40, 40, 40) if rim else c2 if mid else c1)
            elif kind == "knob":  # square dial frames side by side, frame i's pointer turned i steps over 270 degrees
                if width % height:
                    raise Error(f"{where}: a knob is square frames of its height")
                row.append(knob_pixel(x, y, height, width // height, c1, c2))
            elif kind == "octave":  # one octave of piano keys at fixed places: white keys c1, black keys c2
                if (width, height) != (153, 105):
                    raise Error(f"{where}: an octave is 153 by 105")
                row.append(octave_pixel(x, y, c1, c2))
            elif kind == "cross":  # two lines in c1 through the middle, c2 elsewhere
                row.append(c1 if x == width // 2 or y == height // 2 else c2)
            elif kind == "minus":  # a line in c1 across the middle, c2 elsewhere
                row.append(c1 if y == height // 2 else c2)
            elif len(kind) == 5 and kind.startswith("turn") and kind[4] in "012345":
                # frame n of a turning wheel: a ring of six spokes, spoke n lit in c1, on c2
                row.append(turn_pixel(int(kind[4]), x, y, width, height, c1, c2))
            elif kind == "led":  # a round lamp in c1 on c2
                dx, dy = x - (width - 1) / 2, y - (height - 1) / 2
                row.append(c1 if dx * dx + dy * dy <= (min(width, height) / 2 - 1) ** 2 else c2)
            elif kind == "field":  # a recessed entry field: face c1 in a rim c2, shaded inside
                row.append(field_pixel(x, y, width, height, c1, c2))
            elif kind == "drop":  # a drop button: face c1, rim, separator and down arrow in c2
                row.append(drop_pixel(x, y, width, height, c1, c2))
            elif kind == "arrow":  # a down arrow in c2 on a flat ground c1
                row.append(c2 if in_down_arrow(x, y, width, height) else c1)
            elif kind in ("scrollup", "scrolldown"):  # a scroll button: a dark arrow on a ground from c1 to c2
                up = kind == "scrollup"
                t = y / max(1, height - 1)
                inside = in_down_arrow(x, height - 1 - y if up else y, width, height)
                row.append(INK if inside else tuple(round(a + (b - a) * t) for a, b in zip(c1, c2)))
            elif kind == "strip":  # square frames side by side, frame i in c1 with green i x 3 (numbered)
                if width % height or width // height > 86:
                    raise Error(f"{where}: a strip is at most 86 square frames of its height")
                row.append((c1[0], (x // height) * 3, c1[2]))
            elif kind == "grid":  # square cells of side gcd(width, height): red of c1, green 16 x column, blue 64 x row
                side = math.gcd(width, height)
                if width // side > 15 or height // side > 3:
                    raise Error(f"{where}: a grid is at most 15 columns and 3 rows of square cells")
                row.append((c1[0], (x // side) * 16, (y // side) * 64))
            elif kind == "lamps":  # square lamp keys, lamp c1 on face c2, one per state
                if width != LAMP_STATES * height:
                    raise Error(f"{where}: a lamp strip is {LAMP_STATES} keys of its height wide")
                row.append(lamp_pixel(x, y, height, c1, c2))
            elif kind in ("tool", "toolarrow"):  # five tool-button faces: face c1, lit c2 (checked)
                if width % 5:
                    raise Error(f"{where}: a tool strip is five faces side by side")
                row.append(header_tool_pixel(kind == "toolarrow", x, y, width // 5, height, c1, c2))
            elif kind.split("-")[0] in ("vumeter", "vumeterv"):
                # A segmented meter, lower zone c1, upper zone c2; "vumeterv" is turned upward (lit
                # picture on top, segments bottom-up). "-F-L" gives the first and last row bands.
                vertical = kind.startswith("vumeterv")
                first, last = vumeter_bands(kind, where)
                length, extent = (height, width) if vertical else (width, height)
                if (length // 2 - VU_START - VU_END) % (2 * VU_SEGMENT) or length % 2 or extent <= first + last:
                    raise Error(f"{where}: a meter strip needs whole segment runs and three row bands")
                if vertical:
                    row.append(vumeter_pixel(height - 1 - y, x, height, width, c1, c2, first, last))
                else:
                    row.append(vumeter_pixel(x, y, width, height, c1, c2, first, last))
            else:
                raise Error(f"{where}: unknown drawing '{kind}'")
        rows.append(row)
    return rows


def bitmaps(path):
    out = {}
    for where, w in lines(path):
        if w[0] != "bitmap" or len(w) not in (6, 7):
            raise Error(f"{where}: expected bitmap <id> <drawing> <width> <height> <colour> [<colour>]")
        width, height = int(w[3]), int(w[4])
        # A knob's frames lie side by side, so its strip may be wider.
        if not (1 <= width <= (4096 if w[2] == "knob" else 1024) and 1 <= height <= 1024):
            raise Error(f"{where}: bitmap size out of range")
        c1 = colour(where, w[5])
        c2 = colour(where, w[6]) if len(w) == 7 else c1
        rows = draw(w[2], width, height, c1, c2, where)
        # BITMAPINFOHEADER, then 24-bit rows bottom-up, B G R, each padded to four bytes.
        stride = (width * 3 + 3) & ~3
        blob = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 3780, 3780, 0, 0)
        for row in reversed(rows):
            line = b"".join(bytes((b, g, r)) for r, g, b in row)
            blob += line + b"\0" * (stride - len(line))
        out[num(where, w[1])] = blob
    return out


def image_blob(rows, size, clear):
    """An icon or cursor image: BITMAPINFOHEADER of twice the height, 32-bit B G R A rows bottom-up
    (pixels in the clear colour are transparent), then the 1-bit AND mask."""
    mask_stride = ((size + 31) // 32) * 4
    blob = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, size * 4 * size + mask_stride * size, 0, 0, 0, 0)
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (r, g, b) in enumerate(row):
            if (r, g, b) == clear:
                blob += b"\0\0\0\0"
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                blob += bytes((b, g, r, 255))
        mask += bytes(bits)
    return blob + mask


def images(path):
    icons, groups, cursors, cgroups = {}, {}, {}, {}
    for where, w in lines(path):
        if w[0] == "icon" and len(w) in (5, 6):
            size, hot, colours = int(w[3]), None, w[4:]
        elif w[0] == "cursor" and len(w) in (7, 8):
            size, hot, colours = int(w[3]), (int(w[4]), int(w[5])), w[6:]
        else:
            raise Error(f"{where}: expected icon <id> <drawing> <size> <colour> [<colour>] or "
                        "cursor <id> <drawing> <size> <x> <y> <colour> [<colour>]")
        if not 8 <= size <= 128:
            raise Error(f"{where}: image size out of range")
        ident = num(where, w[1])
        c1 = colour(where, colours[0])
        c2 = colour(where, colours[1]) if len(colours) == 2 else (1, 2, 3)
        # A picture from the art is drawn on its first colour, which is the clear one.
        data = image_blob(draw(w[2], size, size, c1, c2, where), size, c1 if w[2].startswith("art:") else c2)
        if hot is None:
            icons[ident] = data
            # GRPICONDIR and one GRPICONDIRENTRY naming the image by the same id.
            groups[ident] = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHIH", size % 256, size % 256, 0, 0, 1, 32,
                                                                         len(data), ident)
        else:
            if not (0 <= hot[0] < size and 0 <= hot[1] < size):
                raise Error(f"{where}: the hot spot is outside the cursor")
            cursors[ident] = struct.pack("<HH", *hot) + data
            cgroups[ident] = struct.pack("<HHH", 0, 2, 1) + struct.pack("<HHHHIH", size, size * 2, 1, 32,
                                                                         len(data) + 4, ident)
    return icons, groups, cursors, cgroups


# Bytes as they stand in a C string: printable ones as themselves, the rest as three-digit octal
# escapes (so a digit after one never joins it).
_C_CHARS = [chr(b) if 32 <= b < 127 and chr(b) not in '\\"?' else "\\%03o" % b for b in range(256)]


def cbytes(blob):
    """The bytes as adjacent string literals of 64 bytes a line: a compiler reads a string of
    millions of bytes far faster than a list of as many numbers."""
    return "\n    ".join('"' + "".join(map(_C_CHARS.__getitem__, blob[i:i + 64])) + '"'
                          for i in range(0, len(blob), 64)) or '""'


def cstring(text):
    return "u\"" + "".join(c if c.isalnum() or c in " .,:;!?()&-+/'" else "\\x%04x\" u\"" % ord(c) for c in text) + "\""


SECTION_MAGIC = b"TALVORS1"


def section_blob(kinds, table):
    """The resource section: magic, resource and string counts, then records of
    (type u16, id u16, offset u32, size u32) and (id u32, offset u32, UTF-16 units u32), then the
    bytes; little-endian, offsets from the start, every part on a 4-byte boundary."""
    resources = [(rtype, ident, data) for rtype, group in kinds for ident, data in sorted(group.items())]
    texts = sorted(table.items())
    head = len(SECTION_MAGIC) + 8 + 12 * len(resources) + 12 * len(texts)
    records, payload, offsets = bytearray(), bytearray(), {}
    for rtype, ident, data in resources:
        offsets[(rtype, ident)] = head + len(payload)
        records += struct.pack("<HHII", rtype, ident, head + len(payload), len(data))
        payload += align4(data)
    for ident, text in texts:
        units = text.encode("utf-16-le")
        records += struct.pack("<III", ident, head + len(payload), len(units) // 2)
        payload += align4(units)
    blob = SECTION_MAGIC + struct.pack("<II", len(resources), len(texts)) + bytes(records) + bytes(payload)
    return blob, offsets


def main(argv):
    global ART_DIR
    if len(argv) not in (3, 4):
        print("usage: rescomp.py <source folder> <output .cpp> [<rendered art folder>]", file=sys.stderr)
        return 2
    src, target = argv[1], argv[2]
    ART_DIR = argv[3] if len(argv) == 4 else None
    try:
        pictures = bitmaps(f"{src}/bitmaps.txt")
        bars, lists = toolbars(f"{src}/toolbars.txt")
        check_toolbar_pictures(f"{src}/toolbars.txt", bars, lists, pictures)
        kinds = [(4, menus(f"{src}/menus.txt")), (5, dialogs(f"{src}/dialogs.txt")),
                 (9, accelerators(f"{src}/accelerators.txt")), (2, pictures), (241, bars)]
        icons, groups, cursors, cgroups = images(f"{src}/images.txt")
        kinds += [(3, icons), (14, groups), (1, cursors), (12, cgroups)]
        table = strings(f"{src}/strings.txt")
    except (Error, OSError) as e:
        print(f"rescomp: {e}", file=sys.stderr)
        return 1
    out = [f"// Made by tools/rescomp.py from the files in {os.path.relpath(src, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))}; do not edit.",
           "#include \"platform/win/Resource.h\"", ""]
    blob, offsets = section_blob(kinds, table)
    # The same bytes serve a library loaded as a data file, read from the file's section without
    # running any of its code, and a loaded one, through the two tables below.
    out.append("extern \"C\" __attribute__((section(\".talvo_res\"), used, aligned(8), visibility(\"default\"))) "
               # One more for the string's closing zero, which no record reaches.
               f"const unsigned char TalvoModuleResourceSection[{len(blob) + 1}] =\n    {cbytes(blob)};")
    out += ["", "namespace {"]
    entries = []
    for rtype, resources in kinds:
        for ident, blob_part in sorted(resources.items()):
            entries.append(f"    {{{rtype}, {ident}, TalvoModuleResourceSection + {offsets[(rtype, ident)]}, "
                           f"{len(blob_part)}}},")
    out.append("const ResourceModuleEntry kEntries[] = {")
    out += entries
    out.append("};")
    out.append("const ResourceString kStrings[] = {")
    out += [f"    {{{i}, {cstring(t)}}}," for i, t in sorted(table.items())]
    out += ["};", "}  // namespace", "",
            "extern \"C\" __attribute__((visibility(\"default\"))) const ResourceModuleEntry* TalvoModuleResources(size_t* count) {",
            "    *count = sizeof kEntries / sizeof kEntries[0];", "    return kEntries;", "}", "",
            "extern \"C\" __attribute__((visibility(\"default\"))) const ResourceString* TalvoModuleStrings(size_t* count) {",
            "    *count = sizeof kStrings / sizeof kStrings[0];", "    return kStrings;", "}", ""]
    text = "\n".join(out)
    with open(target + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(target + ".tmp", target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
