/*
 * Runs the path functions on tables of inputs and expected results, with drive paths, network
 * names and Linux names side by side in many of them. Functions that edit their argument get a
 * fresh Buffer per row, while the others write to a local array or return a pointer into the text.
 * A row's input, passed through N, labels its failures, so one bad row can be told from the rest.
 * The tests share no state and can run in any order. Only the last one touches the disk, through a
 * temporary folder; the others work on the strings alone, so the paths in their tables need not
 * exist.
 */
#include "platform/win/Path.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/Errors.h"
#include "platform/win/File.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "tests/support/TempDir.h"

namespace {

using String = std::u16string;

// Assertion messages go to a narrow stream, which has no output operator for UTF-16 strings, so
// paths are turned into UTF-8 first.
std::string N(const String& s) { return Utf16ToUtf8(s); }

// A writable array of MAX_PATH characters for the functions that edit a path in place. The
// constructor checks no length: the string may have at most MAX_PATH - 1 characters, or the copy
// loses its terminator or runs past the array. str() stops at the first null, so leftovers behind
// a shortened path don't show.
struct Buffer {
    WCHAR text[MAX_PATH];
    explicit Buffer(const String& s) {
        // The copy below brings no terminator of its own; the zeros laid down here provide it.
        std::fill(std::begin(text), std::end(text), WCHAR(0));
        std::copy(s.begin(), s.end(), text);
    }
    String str() const { return String(text); }
};

// The second half of a row starts from the added column, not from the input. "C:" becomes "C:\"
// and then stays "C:\", because by then it is a root, so removing does not always undo adding.
TEST(Path, AddAndRemoveSeparator) {
    struct Case {
        String in, added, removed;
    } cases[] = {
        {u"C:\\a", u"C:\\a\\", u"C:\\a"},
        {u"C:\\a\\", u"C:\\a\\", u"C:\\a"},
        {u"C:\\", u"C:\\", u"C:\\"},     // a root keeps its separator
        {u"C:", u"C:\\", u"C:\\"},       // no separator in the string: '\' after a drive
        {u"/home/x", u"/home/x/", u"/home/x"},
        {u"/", u"/", u"/"},
        {u"\\", u"\\", u"\\"},
        {u"name", u"name/", u"name"},    // neither: '/'
        {u"a\\b/c", u"a\\b/c/", u"a\\b/c"},  // the last separator used wins
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        Buffer b(c.in);
        LPWSTR end = PathAddBackslashW(b.text);
        EXPECT_EQ(b.str(), c.added) << N(c.in);
        ASSERT_NE(end, nullptr);
        // The returned pointer stands on the terminator, whether a separator was added, was there
        // already, or the string is empty.
        EXPECT_EQ(*end, 0);
        Buffer r(c.added);
        PathRemoveBackslashW(r.text);
        EXPECT_EQ(r.str(), c.removed) << N(c.added);
    }
    // MAX_PATH - 1 characters and the terminator fill the array, so one more separator has no
    // room: the call returns null and leaves the text as it was.
    Buffer full(String(MAX_PATH - 1, u'x'));
    EXPECT_EQ(PathAddBackslashW(full.text), nullptr);
    EXPECT_EQ(full.str().size(), static_cast<size_t>(MAX_PATH - 1));
}

// An extension starts at the last dot of the last component, so the dot in "C:\a.b\file" does not
// count. A closing separator belongs to the file name: "C:\a\b\" yields "b\".
TEST(Path, ExtensionsAndNames) {
    struct Case {
        String path, extension, fileName, withoutExtension;
    } cases[] = {
        {u"C:\\a\\file.txt", u".txt", u"file.txt", u"C:\\a\\file"},
        {u"C:\\a.b\\file", u"", u"file", u"C:\\a.b\\file"},
        {u"file.tar.gz", u".gz", u"file.tar.gz", u"file.tar"},
        {u"a.b c", u"", u"a.b c", u"a.b c"},  // a space ends the extension scan
        {u"/x/.bashrc", u".bashrc", u".bashrc", u"/x/"},
        {u"C:\\a\\b\\", u"", u"b\\", u"C:\\a\\b\\"},
        {u"C:b.txt", u".txt", u"b.txt", u"C:b"},
        {u"/music/take.1/mix.wav", u".wav", u"mix.wav", u"/music/take.1/mix"},
        {u"\\\\srv\\share", u"", u"share", u"\\\\srv\\share"},
    };
    for (const Case& c : cases) {
        Buffer b(c.path);
        EXPECT_EQ(String(PathFindExtensionW(b.text)), c.extension) << N(c.path);
        EXPECT_EQ(String(PathFindFileNameW(b.text)), c.fileName) << N(c.path);
        // This cuts the buffer the two finders above have just read, so it has to come after them.
        PathRemoveExtensionW(b.text);
        EXPECT_EQ(b.str(), c.withoutExtension) << N(c.path);
    }
    EXPECT_EQ(PathFindExtensionW(nullptr), nullptr);

    Buffer add(u"file");
    EXPECT_TRUE(PathAddExtensionW(add.text, u".txt"));
    EXPECT_EQ(add.str(), u"file.txt");
    EXPECT_FALSE(PathAddExtensionW(add.text, u".doc"));  // already has one
    EXPECT_EQ(add.str(), u"file.txt");
    Buffer exe(u"C:\\tool");
    // A null extension stands for ".exe".
    EXPECT_TRUE(PathAddExtensionW(exe.text, nullptr));
    EXPECT_EQ(exe.str(), u"C:\\tool.exe");
    Buffer ren(u"C:\\a\\song.wrk");
    EXPECT_TRUE(PathRenameExtensionW(ren.text, u".mid"));
    EXPECT_EQ(ren.str(), u"C:\\a\\song.mid");
    // The only dot is in the folder's name, so there is nothing to replace and ".mid" is appended;
    // cutting at that dot would give "C:\a.mid".
    Buffer ren2(u"C:\\a.d\\song");
    EXPECT_TRUE(PathRenameExtensionW(ren2.text, u".mid"));
    EXPECT_EQ(ren2.str(), u"C:\\a.d\\song.mid");
}

// The last component leads to an empty string, not to null; null comes only from an empty or null
// input. Stepping through "a\b" therefore gives "b", then "", then null.
TEST(Path, NextComponent) {
    EXPECT_EQ(String(PathFindNextComponentW(u"c:\\a\\b")), u"a\\b");
    EXPECT_EQ(String(PathFindNextComponentW(u"a\\b")), u"b");
    EXPECT_EQ(String(PathFindNextComponentW(u"a/b")), u"b");
    EXPECT_EQ(String(PathFindNextComponentW(u"b")), u"");
    EXPECT_EQ(PathFindNextComponentW(u""), nullptr);
    EXPECT_EQ(PathFindNextComponentW(nullptr), nullptr);
}

// ".." removes the component before it but never the root. In "C:\a\..\..\..\b" the first ".."
// takes "a" away, the other two find nothing left to remove, and "b" lands at "C:\b". For a
// network name the share is part of that root, so "\\srv\share\..\x" keeps "share".
TEST(Path, Canonicalize) {
    struct Case {
        String in, out;
    } cases[] = {
        {u"C:\\a\\b\\..\\c", u"C:\\a\\c"},
        {u"C:\\a\\.\\b", u"C:\\a\\b"},
        {u"C:\\..", u"C:\\"},
        {u"C:\\a\\..", u"C:\\"},
        {u"C:\\a\\b\\..", u"C:\\a"},
        {u"C:\\a\\b\\.", u"C:\\a\\b"},
        {u"C:\\a\\b\\", u"C:\\a\\b\\"},
        {u"C:\\a\\..\\..\\..\\b", u"C:\\b"},
        {u"C:", u"C:\\"},
        {u"", u"\\"},
        {u"\\\\srv\\share\\..\\x", u"\\\\srv\\share\\x"},
        {u"a\\b\\..\\c", u"a\\c"},
        {u"/home/u/../v/./w", u"/home/v/w"},
        {u"C:\\Audio\\take.1\\mix.wav", u"C:\\Audio\\take.1\\mix.wav"},
    };
    for (const Case& c : cases) {
        WCHAR out[MAX_PATH];
        ASSERT_TRUE(PathCanonicalizeW(out, c.in.c_str())) << N(c.in);
        EXPECT_EQ(String(out), c.out) << N(c.in);
    }
    WCHAR out[MAX_PATH];
    EXPECT_FALSE(PathCanonicalizeW(out, nullptr));
    // Three characters of root and MAX_PATH more cannot fit. The failed call leaves an empty
    // string in the output, not a cut-off path.
    String tooLong = u"C:\\" + String(MAX_PATH, u'a');
    EXPECT_FALSE(PathCanonicalizeW(out, tooLong.c_str()));
    EXPECT_EQ(out[0], 0);
}

TEST(Path, CombineAndAppend) {
    struct Case {
        // Plain pointers, not String as in the other tables, so that a row can pass null.
        const char16_t* dir;
        const char16_t* file;
        String combined;
    } cases[] = {
        {u"C:\\a", u"b", u"C:\\a\\b"},
        {u"C:\\a\\", u"b", u"C:\\a\\b"},
        {u"C:\\a", u"\\b", u"C:\\b"},  // from the root of the folder's drive
        {u"C:\\a", u"D:\\b", u"D:\\b"},
        {u"C:\\a\\x", u"..\\b", u"C:\\a\\b"},
        {u"C:\\a", u"", u"C:\\a"},
        {u"", u"b", u"b"},
        {u"C:\\a", nullptr, u"C:\\a"},
        {u"/home/u", u"x.txt", u"/home/u/x.txt"},
        {u"/home/u", u"/etc", u"/etc"},
        {u"C:", u"x", u"C:\\x"},
        {u"C:\\a", u"\\\\srv\\s\\f", u"\\\\srv\\s\\f"},
    };
    for (const Case& c : cases) {
        WCHAR out[MAX_PATH];
        // Success returns the output buffer itself. The label tests for null because a String
        // cannot be built from a null pointer.
        ASSERT_EQ(PathCombineW(out, c.dir, c.file), out) << N(c.dir) << " + " << (c.file ? N(c.file) : "null");
        EXPECT_EQ(String(out), c.combined) << N(c.dir) << " + " << (c.file ? N(c.file) : "null");
    }
    // Starts with text in it, so that the empty string found afterwards must come from the failed
    // call.
    WCHAR out[MAX_PATH] = u"junk";
    EXPECT_EQ(PathCombineW(out, nullptr, nullptr), nullptr);
    EXPECT_EQ(out[0], 0);
    // 203 characters, a separator and 100 more make 304, too long for a MAX_PATH buffer.
    String longDir = u"C:\\" + String(200, u'a'), longFile = String(100, u'b');
    EXPECT_EQ(PathCombineW(out, longDir.c_str(), longFile.c_str()), nullptr);

    // Unlike combining, appending never starts again from the root: "C:\a" with "\b" gives
    // "C:\a\b" here and "C:\b" above.
    struct AppendCase {
        String path, more, result;
    } appends[] = {
        {u"C:\\a", u"b", u"C:\\a\\b"},
        {u"C:\\a", u"\\b", u"C:\\a\\b"},  // leading separators of the second part are skipped
        {u"C:\\a\\x", u"..\\b", u"C:\\a\\b"},
        {u"/x", u"y/z", u"/x/y/z"},
        {u"C:\\a", u"", u"C:\\a"},
    };
    for (const AppendCase& c : appends) {
        Buffer b(c.path);
        EXPECT_TRUE(PathAppendW(b.text, c.more.c_str())) << N(c.path);
        EXPECT_EQ(b.str(), c.result) << N(c.path) << " + " << N(c.more);
    }
    Buffer b(longDir);
    EXPECT_FALSE(PathAppendW(b.text, longFile.c_str()));
    // A failed append keeps the old path, where a failed combine empties its output.
    EXPECT_EQ(b.str(), longDir);
}

// stripped and removed are the texts left by cutting back to the root and by cutting off the last
// component. removeResult tells whether anything was cut, so it is FALSE for "C:\", "/" and "C:",
// while "a" gives TRUE and an empty string. "C:" alone survives stripping with TRUE and yet does
// not count as a root.
TEST(Path, RootsAndFileSpecs) {
    struct Case {
        String path;
        String stripped;
        BOOL stripResult;
        String removed;
        BOOL removeResult;
        BOOL isRoot, isRelative, isUnc;
    } cases[] = {
        {u"C:\\a\\b.txt", u"C:\\", TRUE, u"C:\\a", TRUE, FALSE, FALSE, FALSE},
        {u"C:\\a", u"C:\\", TRUE, u"C:\\", TRUE, FALSE, FALSE, FALSE},
        {u"C:\\", u"C:\\", TRUE, u"C:\\", FALSE, TRUE, FALSE, FALSE},
        {u"C:\\a\\", u"C:\\", TRUE, u"C:\\a", TRUE, FALSE, FALSE, FALSE},
        {u"a\\b", u"", FALSE, u"a", TRUE, FALSE, TRUE, FALSE},
        {u"a", u"", FALSE, u"", TRUE, FALSE, TRUE, FALSE},
        {u"\\a", u"\\", TRUE, u"\\", TRUE, FALSE, FALSE, FALSE},
        {u"/x/y", u"/", TRUE, u"/x", TRUE, FALSE, FALSE, FALSE},
        {u"/", u"/", TRUE, u"/", FALSE, TRUE, FALSE, FALSE},
        {u"\\\\srv\\share\\a", u"\\\\srv\\share", TRUE, u"\\\\srv\\share", TRUE, FALSE, FALSE, TRUE},
        {u"\\\\srv\\share", u"\\\\srv\\share", TRUE, u"\\\\srv", TRUE, TRUE, FALSE, TRUE},
        {u"\\\\srv", u"\\\\srv", TRUE, u"\\\\", TRUE, TRUE, FALSE, TRUE},
        {u"C:", u"C:", TRUE, u"C:", FALSE, FALSE, FALSE, FALSE},
    };
    for (const Case& c : cases) {
        // Both functions edit in place, so each needs its own copy of the path.
        Buffer s(c.path), r(c.path);
        EXPECT_EQ(PathStripToRootW(s.text), c.stripResult) << N(c.path);
        EXPECT_EQ(s.str(), c.stripped) << N(c.path);
        EXPECT_EQ(PathRemoveFileSpecW(r.text), c.removeResult) << N(c.path);
        EXPECT_EQ(r.str(), c.removed) << N(c.path);
        EXPECT_EQ(PathIsRootW(c.path.c_str()), c.isRoot) << N(c.path);
        EXPECT_EQ(PathIsRelativeW(c.path.c_str()), c.isRelative) << N(c.path);
        EXPECT_EQ(PathIsUNCW(c.path.c_str()), c.isUnc) << N(c.path);
    }
    EXPECT_TRUE(PathIsRelativeW(u""));
    // A drive letter is enough to make a path not relative, even with no separator after it.
    EXPECT_FALSE(PathIsRelativeW(u"C:a"));
    EXPECT_FALSE(PathIsRootW(u"\\\\srv\\share\\a"));

    // Room for exactly the letter, the colon, the separator and the terminator.
    WCHAR root[4];
    EXPECT_EQ(String(PathBuildRootW(root, 0)), u"A:\\");
    EXPECT_EQ(String(PathBuildRootW(root, 2)), u"C:\\");
    // Drives run from 0 for A to 25 for Z; a number outside that range gives an empty string.
    EXPECT_EQ(String(PathBuildRootW(root, 26)), u"");
    EXPECT_EQ(String(PathBuildRootW(root, -1)), u"");

    Buffer strip(u"C:\\a\\b.txt");
    PathStripPathW(strip.text);
    EXPECT_EQ(strip.str(), u"b.txt");
    Buffer stripDir(u"C:\\a\\b\\");
    PathStripPathW(stripDir.text);
    EXPECT_EQ(stripDir.str(), u"b\\");
}

TEST(Path, BlanksQuotesAndCase) {
    // One buffer goes through trimming, quoting and unquoting, each step working on the result of
    // the one before. Trimming takes only the outer blanks; the inner one is what makes quoting
    // necessary.
    Buffer blanks(u"  C:\\a b  ");
    PathRemoveBlanksW(blanks.text);
    EXPECT_EQ(blanks.str(), u"C:\\a b");
    EXPECT_TRUE(PathQuoteSpacesW(blanks.text));
    EXPECT_EQ(blanks.str(), u"\"C:\\a b\"");
    EXPECT_TRUE(PathUnquoteSpacesW(blanks.text));
    EXPECT_EQ(blanks.str(), u"C:\\a b");
    Buffer noSpace(u"C:\\ab");
    EXPECT_FALSE(PathQuoteSpacesW(noSpace.text));
    EXPECT_EQ(noSpace.str(), u"C:\\ab");
    // Quotes come off only as a pair, so a lone opening one stays.
    Buffer half(u"\"C:\\ab");
    EXPECT_FALSE(PathUnquoteSpacesW(half.text));
    EXPECT_EQ(half.str(), u"\"C:\\ab");
    // Two quotes would bring the text to MAX_PATH characters, leaving no place for the terminator.
    Buffer longSpace(String(MAX_PATH - 2, u' '));
    EXPECT_FALSE(PathQuoteSpacesW(longSpace.text));

    Buffer upper(u"C:\\TEST\\FILE.TXT");
    EXPECT_TRUE(PathMakePrettyW(upper.text));
    EXPECT_EQ(upper.str(), u"c:\\test\\file.txt");
    // Only a path wholly in capitals is lowered; the small letters in "Test" are enough to leave
    // all of it alone.
    Buffer mixed(u"C:\\Test\\FILE.TXT");
    EXPECT_FALSE(PathMakePrettyW(mixed.text));
    EXPECT_EQ(mixed.str(), u"C:\\Test\\FILE.TXT");
}

// Prefixes are made of whole components: "C:\abc" and "C:\abd" share letters of a name, but only
// "C:\" counts. Letter case is ignored, and the text returned is spelled as in the first path.
TEST(Path, CommonPrefixAndRelativePaths) {
    struct Case {
        String a, b, prefix;
    } cases[] = {
        {u"C:\\a\\b", u"C:\\a\\c", u"C:\\a"},
        {u"C:\\abc", u"C:\\abd", u"C:\\"},
        {u"C:\\a", u"D:\\a", u""},
        {u"C:\\A\\b", u"c:\\a\\B", u"C:\\A\\b"},
        {u"C:\\a\\b", u"C:\\a\\b\\c", u"C:\\a\\b"},
        {u"\\\\srv\\share\\a", u"\\\\srv\\share\\b", u"\\\\srv\\share"},
        {u"\\\\one\\x", u"\\\\two\\x", u""},
        {u"/home/u/x", u"/home/v", u"/home"},
        {u"/a", u"/b", u"/"},
    };
    for (const Case& c : cases) {
        WCHAR out[MAX_PATH];
        int n = PathCommonPrefixW(c.a.c_str(), c.b.c_str(), out);
        EXPECT_EQ(n, static_cast<int>(c.prefix.size())) << N(c.a) << " ~ " << N(c.b);
        EXPECT_EQ(String(out), c.prefix) << N(c.a) << " ~ " << N(c.b);
    }
    // Without an output buffer the call still returns the length, 4 for "C:\a".
    EXPECT_EQ(PathCommonPrefixW(u"C:\\a\\b", u"C:\\a\\c", nullptr), 4);

    // fromAttr says whether from is a folder; with 0 its last component is taken as a file and
    // dropped. The first row thus starts in "C:\a\b", shares "C:\a" with the target, goes up one
    // level and gets "..\c\d.txt". Two drives have no relative path between them.
    struct Rel {
        String from;
        DWORD fromAttr;
        String to;
        BOOL ok;
        String result;
    } rels[] = {
        {u"C:\\a\\b\\file.txt", 0, u"C:\\a\\c\\d.txt", TRUE, u"..\\c\\d.txt"},
        {u"C:\\a", FILE_ATTRIBUTE_DIRECTORY, u"C:\\a\\b\\c", TRUE, u".\\b\\c"},
        {u"C:\\a\\b\\c", FILE_ATTRIBUTE_DIRECTORY, u"C:\\x", TRUE, u"..\\..\\..\\x"},
        {u"C:\\a", FILE_ATTRIBUTE_DIRECTORY, u"D:\\b", FALSE, u""},
        {u"/home/u/docs", FILE_ATTRIBUTE_DIRECTORY, u"/home/u/music/x.wav", TRUE, u"../music/x.wav"},
    };
    for (const Rel& r : rels) {
        WCHAR out[MAX_PATH];
        EXPECT_EQ(PathRelativePathToW(out, r.from.c_str(), r.fromAttr, r.to.c_str(), 0), r.ok) << N(r.from);
        // Checked for the failing row too: the output must then be empty, not left unset.
        EXPECT_EQ(String(out), r.result) << N(r.from) << " -> " << N(r.to);
    }
}

// Patterns are separated by semicolons, blanks before one are skipped, and letter case is ignored.
// "*.*" and "song.*" also match names without a dot, while "*." matches only those. A question
// mark needs a character to stand for, so "a?c" does not match "ab".
TEST(Path, MatchSpec) {
    struct Case {
        String file, patterns;
        BOOL match;
    } cases[] = {
        {u"a.txt", u"*.txt", TRUE},        {u"A.TXT", u"*.txt", TRUE},
        {u"a.wav", u"*.txt;*.wav", TRUE},  {u"a.wav", u"*.txt; *.wav", TRUE},
        {u"a.mid", u"*.txt;*.wav", FALSE}, {u"noext", u"*.*", TRUE},
        {u"abc", u"a?c", TRUE},            {u"abc", u"a?d", FALSE},
        {u"ab", u"a?c", FALSE},            {u"C:\\dir\\a.mid", u"*.mid", TRUE},
        {u"song", u"song.*", TRUE},        {u"song.wrk", u"song.*", TRUE},
        {u"readme", u"*.", TRUE},          {u"read.me", u"*.", FALSE},
        {u"a", u"", FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathMatchSpecW(c.file.c_str(), c.patterns.c_str()), c.match) << N(c.file) << " ~ " << N(c.patterns);
}

// max counts the terminator. The sample path has 25 characters, so it fits in 26 but not in 25.
// There 24 remain: 11 for "\sample.txt" and 3 for the dots leave 10 for the front, "C:\path1\p".
// When even the file name is too long, it is cut itself and ends in dots.
TEST(Path, CompactToCharacterCount) {
    struct Case {
        String in;
        UINT max;
        String out;
    } cases[] = {
        {u"C:\\path1\\path2\\sample.txt", 100, u"C:\\path1\\path2\\sample.txt"},
        {u"C:\\path1\\path2\\sample.txt", 26, u"C:\\path1\\path2\\sample.txt"},
        {u"C:\\path1\\path2\\sample.txt", 25, u"C:\\path1\\p...\\sample.txt"},
        {u"C:\\path1\\path2\\sample.txt", 18, u"C:\\...\\sample.txt"},
        {u"C:\\p\\averyveryverylongfilename.txt", 10, u"averyv..."},
        {u"averyveryverylongname", 8, u"aver..."},
        {u"C:\\x\\y", 3, u".."},
    };
    for (const Case& c : cases) {
        WCHAR out[MAX_PATH];
        ASSERT_TRUE(PathCompactPathExW(out, c.in.c_str(), c.max, 0)) << N(c.in);
        EXPECT_EQ(String(out), c.out) << N(c.in) << " in " << c.max;
        EXPECT_LT(String(out).size(), static_cast<size_t>(c.max));
    }
    WCHAR out[4];
    EXPECT_FALSE(PathCompactPathExW(out, u"x", 0, 0));
}

TEST(Path, CharacterTypes) {
    struct Case {
        WCHAR ch;
        UINT type;
    } cases[] = {
        {u'a', GCT_LFNCHAR | GCT_SHORTCHAR}, {u'Z', GCT_LFNCHAR | GCT_SHORTCHAR}, {u'7', GCT_LFNCHAR | GCT_SHORTCHAR},
        {u'.', GCT_LFNCHAR | GCT_SHORTCHAR}, {u'_', GCT_LFNCHAR | GCT_SHORTCHAR}, {u'*', GCT_WILD},
        {u'?', GCT_WILD},                    {u'\\', GCT_SEPARATOR},              {u'/', GCT_SEPARATOR},
        {u':', GCT_SEPARATOR},               {u'"', GCT_INVALID},                 {u'<', GCT_INVALID},
        {u'>', GCT_INVALID},                 {u'|', GCT_INVALID},                 {0x1F, GCT_INVALID},
        {0, GCT_INVALID},                    {u' ', GCT_LFNCHAR},                 {u'+', GCT_LFNCHAR},
        {u';', GCT_LFNCHAR},                 {u'[', GCT_LFNCHAR},                 {0x00E9, GCT_LFNCHAR},
    };
    // The whole value is compared, so a letter must carry both name flags, and a blank only the
    // long-name one. The label is a number because some of the characters cannot be printed.
    for (const Case& c : cases) EXPECT_EQ(PathGetCharTypeW(c.ch), c.type) << static_cast<int>(c.ch);
}

// A percent sign without two hex digits after it stays as it is. URL_DONT_UNESCAPE_EXTRA_INFO
// stops the work at the first "?" or "#". With URL_UNESCAPE_AS_UTF8 the bytes C3 A9 join into one
// character, U+00E9; without it they become two, U+00C3 and U+00A9.
TEST(Path, UrlUnescape) {
    struct Case {
        String in;
        DWORD flags;
        String out;
    } cases[] = {
        {u"a%20b", 0, u"a b"},
        {u"100%", 0, u"100%"},
        {u"%zz%4", 0, u"%zz%4"},
        {u"%41%62c", 0, u"Abc"},
        {u"a%20b?c%20d", URL_DONT_UNESCAPE_EXTRA_INFO, u"a b?c%20d"},
        {u"a%20b#c%20d", URL_DONT_UNESCAPE_EXTRA_INFO, u"a b#c%20d"},
        {u"caf%C3%A9", URL_UNESCAPE_AS_UTF8, u"caf\u00e9"},
        {u"caf%C3%A9", 0, u"caf\u00c3\u00a9"},
        {u"file:///C:/My%20Songs/a.mid", 0, u"file:///C:/My Songs/a.mid"},
    };
    for (const Case& c : cases) {
        Buffer in(c.in);
        WCHAR out[MAX_PATH];
        // Goes in as the buffer's size and comes back as the length without the terminator, so it
        // is set anew for each row.
        DWORD n = MAX_PATH;
        ASSERT_EQ(UrlUnescapeW(in.text, out, &n, c.flags), S_OK) << N(c.in);
        EXPECT_EQ(String(out), c.out) << N(c.in);
        EXPECT_EQ(n, c.out.size());
        // Unescaping in place overwrites the input, so it comes after the call that copies. It
        // needs neither an output buffer nor a size.
        ASSERT_EQ(UrlUnescapeW(in.text, nullptr, nullptr, c.flags | URL_UNESCAPE_INPLACE), S_OK);
        EXPECT_EQ(in.str(), c.out);
    }
    WCHAR small[3];
    DWORD n = 3;
    Buffer in(u"a%20bcd");
    // When the buffer is too small, the count comes back as the size needed, this time with the
    // terminator included.
    EXPECT_EQ(UrlUnescapeW(in.text, small, &n, 0), E_POINTER);
    EXPECT_EQ(n, 6u);  // "a bcd" and its terminator
    EXPECT_EQ(UrlUnescapeW(nullptr, small, &n, 0), E_INVALIDARG);
}

TEST(Path, FileSystemQuestions) {
    talvotest::TempDir dir;
    String folder = TalvoWidePath(dir.path());
    String file = TalvoWidePath(dir.file("a.txt"));
    FILE* f = std::fopen(dir.file("a.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // A folder is reported by the attribute's value, not by TRUE, so the result must not be
    // compared with TRUE.
    EXPECT_EQ(PathIsDirectoryW(folder.c_str()), static_cast<BOOL>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(PathIsDirectoryW(file.c_str()));
    EXPECT_TRUE(PathFileExistsW(file.c_str()));
    EXPECT_TRUE(PathFileExistsW(folder.c_str()));
    String missing = folder + u"/missing";
    EXPECT_FALSE(PathFileExistsW(missing.c_str()));

    WCHAR out[MAX_PATH];
    // A bare name is looked up, so this needs a "sh" somewhere along the path. Its folder differs
    // between systems, which is why only the ending and the leading "/" are checked.
    ASSERT_TRUE(PathSearchAndQualifyW(u"sh", out, MAX_PATH));  // found along $PATH
    String sh(out);
    EXPECT_EQ(sh.substr(sh.size() - 3), u"/sh");
    EXPECT_EQ(sh[0], u'/');
    ASSERT_TRUE(PathSearchAndQualifyW(u"C:\\a\\..\\b", out, MAX_PATH));
    EXPECT_EQ(String(out), u"C:\\b");
    // "C:\b" has four characters and needs a fifth for the terminator.
    EXPECT_FALSE(PathSearchAndQualifyW(u"C:\\a\\..\\b", out, 4));
}

}  // namespace
