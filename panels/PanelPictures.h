// Panel pictures in the panel block's bitmap table: the table's entries hold shared pictures
// under the numbers widget records name them by.
#pragma once

#include "panels/SharedBitmap.h"
#include "seqengine/PanelBitmapStore.h"

class CPanelPicture final : public ISharedBitmap {
public:
    explicit CPanelPicture(const CSharedBitmap& bitmap = CSharedBitmap()) : m_bitmap(bitmap) {}
    DWORD GetKey() override { return m_bitmap.GetIdentity(); }
    BOOL IsValid() override { return TRUE; }
    BOOL HasData() override { return !m_bitmap.IsEmpty(); }
    BOOL WriteData(CFile* file) override { return m_bitmap.Save(file); }
    BOOL ReadData(CFile* file) override { return m_bitmap.Load(file); }
    void AssignTo(IPanelImage* image) override { image->SetBitmap(this); }
    void Delete() override { delete this; }
    const CSharedBitmap& Bitmap() const { return m_bitmap; }

private:
    ~CPanelPicture() = default;
    CSharedBitmap m_bitmap;
};

struct CPanelPictureFactory : ISharedBitmapFactory {
    ISharedBitmap* CreateSharedBitmap() override { return new CPanelPicture; }
};
