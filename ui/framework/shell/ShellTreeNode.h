// The shell namespace as a tree of nodes, each one item (the desktop, a place, a folder, a file)
// known by its item id lists, with its names and paths and the children an enumeration made.
// The directory menu and the media browser's folder tree read folders through it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/user/ShellNamespace.h"

#define TN_FILESYSTEMONLY 0x00000001u
#define TN_INCLUDEFILES 0x00000002u
#define TN_HASCHILDREN 0x00000004u

class ITreeNode;

class CTreeVisitor {
public:
    virtual ~CTreeVisitor() = default;
    virtual BOOL Visit(ITreeNode* node) = 0;
    virtual void Reserved() {}
};

struct ITreeEnumSubscriber {
    // A negative result stops the enumeration and is returned by it.
    virtual HRESULT OnItem(LPCWSTR displayPath) = 0;

protected:
    ~ITreeEnumSubscriber() = default;
};

class ITreeNode {
public:
    virtual ~ITreeNode() = default;
    virtual BOOL Accept(CTreeVisitor* visitor) = 0;
    virtual void DeleteChildren() = 0;
    virtual HRESULT Enumerate(int maxItems, ITreeEnumSubscriber* subscriber) = 0;
    virtual HRESULT EnumerateAll(ITreeEnumSubscriber* subscriber) = 0;
    virtual ITreeNode* FindByIdList(LPCITEMIDLIST ids) = 0;
    virtual ITreeNode* FindByPath(LPCWSTR path, int n) = 0;
    virtual ITreeNode* FindChildByIdList(LPCITEMIDLIST* ids) = 0;
    virtual ITreeNode* FindChildByPath(LPCWSTR path, int n) = 0;
    virtual ITreeNode* GetChild(int index) = 0;
    virtual void RemoveChild(int index) = 0;
    virtual int GetChildCount() const = 0;
    virtual ITreeNode* GetParent() const = 0;
    virtual IShellFolder* GetShellFolder() const = 0;
    virtual void SetDepth(int depth) = 0;
    virtual void SetFlags(DWORD flags) = 0;
    virtual DWORD GetFlags() const = 0;
    virtual BOOL HasDepth() const = 0;
    virtual BOOL IsFolder() = 0;
    virtual BOOL IsFileSystem() = 0;
    virtual BOOL IsNetworkRoot() const = 0;
    virtual BOOL IsInNetwork() const = 0;
    virtual BOOL HasChildren() const = 0;
    virtual LPCWSTR GetDisplayName() const = 0;
    virtual LPCWSTR GetDebugText() = 0;
    virtual LPCWSTR GetPath() const = 0;
    virtual LPCWSTR GetFileSystemPath() const = 0;
    virtual LPCWSTR GetDisplayPath() const = 0;
    virtual BOOL IsSameIdList(LPCITEMIDLIST ids) const = 0;
    virtual BOOL IsSameItem(LPCITEMIDLIST item) const = 0;
    virtual LPCITEMIDLIST GetRelativeIdList() const = 0;
    virtual LPCITEMIDLIST GetAbsoluteIdList() const = 0;
    virtual const SHFILEINFOW& GetIconInfo() = 0;
    virtual const SHFILEINFOW& GetOpenIconInfo() = 0;
    virtual int Compare(ITreeNode* other) = 0;
    virtual BOOL Open() = 0;
};

// Item id lists (our namespace's or any other of the standard layout).
UINT IdListSize(LPCITEMIDLIST ids);  // with the terminator; 0 for null
int IdListCount(LPCITEMIDLIST ids);
LPCITEMIDLIST IdListItem(LPCITEMIDLIST ids, int n);  // null past the end
LPCITEMIDLIST IdListNext(LPCITEMIDLIST ids);         // past the first item; null at the end
BOOL IdItemsEqual(LPCITEMIDLIST a, LPCITEMIDLIST b);  // first items: count and bytes
BOOL IdListStartsWith(LPCITEMIDLIST ids, LPCITEMIDLIST prefix);

// The first n components of a path: a component ends at a run of slashes or backslashes, except
// runs of two or more in a path starting with two backslashes. TRUE when n components exist.
BOOL GetPathPrefix(LPCWSTR path, std::u16string& out, BOOL& unc, int n);
int CountPathComponents(LPCWSTR path);

class CShellServices {
public:
    // The process's instance, made on first use. Nodes keep the instance they were made under, so
    // one thread's FreeInstance or a new root never frees what another thread's tree uses.
    static std::shared_ptr<CShellServices> Instance();
    static void FreeInstance();
    // A fresh instance in place of the current one (each root construction asks for it).
    static std::shared_ptr<CShellServices> Reinit();

    HRESULT Init();
    LPITEMIDLIST PathToIdList(LPCWSTR path, ULONG* attributes) const;
    BOOL IsFolderPath(LPCWSTR path) const;
    std::u16string ToParsingPath(const std::u16string& path) const;
    std::u16string ToDisplayPath(const std::u16string& path) const;
    const std::u16string& GetMyDocumentsPath() const { return m_myDocumentsPath; }
    // The in-folder name of the desktop or of a special folder (CSIDL_DRIVES, CSIDL_PERSONAL,
    // CSIDL_NETWORK); empty when the shell has none.
    std::u16string GetSpecialFolderName(int csidl) const;

    IMalloc* Malloc() const { return m_malloc; }
    IShellFolder* Desktop() const { return m_desktop; }
    HIMAGELIST SmallIcons() const { return m_smallIcons; }
    LPCITEMIDLIST NetworkIds() const { return m_networkIds; }
    LPCITEMIDLIST MyDocumentsIds() const { return m_myDocumentsIds; }
    LPCITEMIDLIST DesktopIds() const { return m_desktopIds; }

    LPITEMIDLIST AllocIdList(UINT size) const;
    BOOL FreeIdList(LPITEMIDLIST ids) const;
    LPITEMIDLIST CopyIdList(LPCITEMIDLIST ids) const;
    LPITEMIDLIST CopyFirstItem(LPCITEMIDLIST ids) const;
    // parent's items (without its terminator) followed by child's.
    LPITEMIDLIST ConcatIdLists(LPCITEMIDLIST parent, LPCITEMIDLIST child) const;
    // A returned wide string is copied and freed; an offset or narrow text is converted from the
    // ANSI code page; at most 260 characters.
    static std::u16string StrRetToString(STRRET& from, LPCITEMIDLIST ids);

    CShellServices() = default;
    ~CShellServices();
    CShellServices(const CShellServices&) = delete;
    CShellServices& operator=(const CShellServices&) = delete;

private:
    struct Special {
        std::u16string inFolder, parsing;
    };
    // Replaces a leading name (whole, up to a separator or the end); empty names are skipped.
    static std::u16string ReplacePrefix(const std::u16string& path, const std::u16string& from, const std::u16string& to);

    IMalloc* m_malloc = nullptr;
    IShellFolder* m_desktop = nullptr;
    HIMAGELIST m_smallIcons = nullptr;
    LPITEMIDLIST m_desktopIds = nullptr;
    LPITEMIDLIST m_networkIds = nullptr;
    LPITEMIDLIST m_myDocumentsIds = nullptr;
    std::u16string m_myDocumentsPath;
    std::u16string m_desktopName;
    Special m_drives, m_documents, m_network;
};

class CShellTreeNode : public ITreeNode {
public:
    static constexpr LPCWSTR kMyDocumentsClsidPath = TALVO_MYDOCUMENTS_CLSID_PATH;

    // The desktop. IsValid is FALSE (and the error text set) when it could not be made.
    CShellTreeNode();
    ~CShellTreeNode() override;
    CShellTreeNode(const CShellTreeNode&) = delete;
    CShellTreeNode& operator=(const CShellTreeNode&) = delete;

    BOOL IsValid() const { return m_absolute != nullptr; }
    const std::u16string& GetErrorText() const { return m_errorText; }

    // A node for a path, its parent the root but not among its children; its names are not
    // filled. Null when the root has no folder or the path does not parse. The caller owns it.
    static std::unique_ptr<CShellTreeNode> CreateForPath(CShellTreeNode* root, LPCWSTR path);
    BOOL HasAnyItem();
    int GetLevel() const { return m_level; }
    int GetDepth() const { return m_depth; }

    BOOL Accept(CTreeVisitor* visitor) override;
    void DeleteChildren() override;
    HRESULT Enumerate(int maxItems, ITreeEnumSubscriber* subscriber) override;
    HRESULT EnumerateAll(ITreeEnumSubscriber* subscriber) override;
    ITreeNode* FindByIdList(LPCITEMIDLIST ids) override;
    ITreeNode* FindByPath(LPCWSTR path, int n) override;
    ITreeNode* FindChildByIdList(LPCITEMIDLIST* ids) override;
    ITreeNode* FindChildByPath(LPCWSTR path, int n) override;
    ITreeNode* GetChild(int index) override;
    void RemoveChild(int index) override;
    int GetChildCount() const override { return static_cast<int>(m_children.size()); }
    ITreeNode* GetParent() const override { return m_parent; }
    IShellFolder* GetShellFolder() const override { return m_folder; }
    void SetDepth(int depth) override { m_depth = depth; }
    void SetFlags(DWORD flags) override { m_flags = flags; }
    DWORD GetFlags() const override { return m_flags; }
    BOOL HasDepth() const override { return m_depth > 0; }
    BOOL IsFolder() override;
    BOOL IsFileSystem() override;
    BOOL IsNetworkRoot() const override;
    BOOL IsInNetwork() const override;
    BOOL HasChildren() const override { return (m_flags & TN_HASCHILDREN) ? TRUE : FALSE; }
    LPCWSTR GetDisplayName() const override { return m_displayName.c_str(); }
    LPCWSTR GetDebugText() override;
    LPCWSTR GetPath() const override { return m_path.c_str(); }
    LPCWSTR GetFileSystemPath() const override { return m_fileSystemPath.c_str(); }
    LPCWSTR GetDisplayPath() const override { return m_displayPath.c_str(); }
    BOOL IsSameIdList(LPCITEMIDLIST ids) const override;
    BOOL IsSameItem(LPCITEMIDLIST item) const override;
    LPCITEMIDLIST GetRelativeIdList() const override { return m_relative; }
    LPCITEMIDLIST GetAbsoluteIdList() const override { return m_absolute; }
    const SHFILEINFOW& GetIconInfo() override;
    const SHFILEINFOW& GetOpenIconInfo() override;
    int Compare(ITreeNode* other) override;
    BOOL Open() override;

private:
    // A child over ids (taken); IsValid is FALSE when its absolute list could not be made.
    CShellTreeNode(CShellTreeNode* parent, LPITEMIDLIST relative, DWORD flags, int level, int depth);
    HRESULT EnumerateCounted(int& counter, int maxItems, ITreeEnumSubscriber* subscriber);
    BOOL BindFolder();
    IShellFolder* ParentFolder() const;
    void FillPaths(CShellTreeNode* child);
    void FetchIcon(SHFILEINFOW& info, UINT extra);

    std::shared_ptr<CShellServices> m_services;
    CShellTreeNode* m_parent = nullptr;
    std::vector<CShellTreeNode*> m_children;
    IShellFolder* m_folder = nullptr;
    LPITEMIDLIST m_relative = nullptr;
    LPITEMIDLIST m_absolute = nullptr;
    DWORD m_flags = 0;
    std::u16string m_displayName, m_path, m_fileSystemPath, m_displayPath, m_errorText, m_debugText;
    int m_level = 0;
    int m_depth = 0;
    SHFILEINFOW m_iconInfo{};
    SHFILEINFOW m_openIconInfo{};
};
