/*
 * Checks run-time class information and the exception classes that build on it. The object tests
 * use a chain of small classes from CObject down to CRing, with CPlain standing beside it, and ask
 * each object for its kind, name and size or create one from its class record alone. The exception
 * tests cover who frees an exception once Delete has been called, and which text and cause it
 * reports.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/mfc/Exception.h"
#include "platform/mfc/Object.h"

namespace {

class CShape : public CObject {
    DECLARE_DYNAMIC(CShape)
};
class CCircle : public CShape {
    DECLARE_DYNCREATE(CCircle)
public:
    int radius = 7;
};
class CRing : public CCircle {
    DECLARE_DYNCREATE(CRing)
};
class CPlain : public CObject {};  // no run-time class of its own

IMPLEMENT_DYNAMIC(CShape, CObject)
IMPLEMENT_DYNCREATE(CCircle, CShape)
IMPLEMENT_DYNCREATE(CRing, CCircle)

TEST(Object, IsKindOfFollowsTheClassChain) {
    CShape shape;
    CCircle circle;
    CRing ring;
    CPlain plain;
    struct Case {
        const CObject* object;
        const CRuntimeClass* asClass;
        BOOL expected;
    };
    const Case cases[] = {
        {&shape, RUNTIME_CLASS(CObject), TRUE},  {&shape, RUNTIME_CLASS(CShape), TRUE},
        {&shape, RUNTIME_CLASS(CCircle), FALSE}, {&circle, RUNTIME_CLASS(CShape), TRUE},
        {&circle, RUNTIME_CLASS(CRing), FALSE},  {&ring, RUNTIME_CLASS(CObject), TRUE},
        {&ring, RUNTIME_CLASS(CCircle), TRUE},   {&plain, RUNTIME_CLASS(CObject), TRUE},
        {&plain, RUNTIME_CLASS(CShape), FALSE},  {&ring, nullptr, FALSE},
    };
    for (const Case& c : cases) {
        // One row has a null class, so its name is read only after a check; IsKindOf itself has to
        // take that null and answer FALSE.
        SCOPED_TRACE(testing::Message() << c.object->GetRuntimeClass()->m_lpszClassName << " as "
                                        << (c.asClass ? c.asClass->m_lpszClassName : "null"));
        EXPECT_EQ(c.expected, c.object->IsKindOf(c.asClass));
    }
    EXPECT_STREQ("CRing", ring.GetRuntimeClass()->m_lpszClassName);
    // CPlain declares no record, so the inherited GetRuntimeClass answers with CObject's.
    EXPECT_EQ(RUNTIME_CLASS(CObject), plain.GetRuntimeClass());
    EXPECT_EQ(static_cast<int>(sizeof(CCircle)), RUNTIME_CLASS(CCircle)->m_nObjectSize);
    EXPECT_FALSE(ring.IsSerializable());
}

TEST(Object, CreateObjectMakesTheDynamicClass) {
    CObject* made = RUNTIME_CLASS(CRing)->CreateObject();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(RUNTIME_CLASS(CRing), made->GetRuntimeClass());
    // The 7 comes from the member initializer, which shows that CreateObject ran the constructors
    // and did not just allocate memory.
    EXPECT_EQ(7, static_cast<CCircle*>(made)->radius);
    delete made;
    // A class without DECLARE_DYNCREATE cannot make objects.
    EXPECT_EQ(nullptr, RUNTIME_CLASS(CShape)->CreateObject());
    EXPECT_EQ(nullptr, RUNTIME_CLASS(CObject)->CreateObject());
}

TEST(Exception, DeleteFreesOnlyHeapObjectsWithAutoDelete) {
    // Heap ones go (ASan would report a leak otherwise); values and auto-delete FALSE stay.
    CException* onHeap = new CNotSupportedException;
    EXPECT_TRUE(onHeap->IsKindOf(RUNTIME_CLASS(CException)));
    EXPECT_FALSE(onHeap->IsKindOf(RUNTIME_CLASS(CMemoryException)));
    onHeap->Delete();

    CMemoryException value;
    value.Delete();
    // The copy is made after Delete was called on the original, and it too lives on the stack, so
    // Delete has to leave both for their destructors.
    CMemoryException copy(value);
    copy.Delete();
    EXPECT_TRUE(copy.IsKindOf(RUNTIME_CLASS(CMemoryException)));

    CException* kept = new CException(FALSE);
    kept->Delete();
    // Reading the flag after Delete is valid only because FALSE kept the object alive; for the
    // same reason the test deletes it by hand.
    EXPECT_FALSE(kept->m_bAutoDelete);
    delete kept;
}

TEST(Exception, CausesAndMessages) {
    WCHAR text[64];
    // Starts at a value other than 0, so the check below proves that the call wrote to it.
    UINT help = 99;
    EXPECT_TRUE(CNotSupportedException().GetErrorMessage(text, 64, &help));
    EXPECT_EQ(0u, help);
    EXPECT_EQ(CString(u"An unsupported operation was attempted."), CString(text));
    // The size counts the terminator: 5 leaves room for four characters, "Out " with its space.
    EXPECT_TRUE(CMemoryException().GetErrorMessage(text, 5));
    EXPECT_EQ(CString(u"Out "), CString(text));  // cut to the buffer, terminated
    EXPECT_FALSE(CException().GetErrorMessage(text, 64));
    // The buffer still held "Out " before the failing call, so an empty string here means that
    // failure clears it.
    EXPECT_EQ(0, text[0]);

    CArchiveException archive(CArchiveException::endOfFile, u"song.bin");
    // Compared with the number rather than the enumerator, so renumbering the causes would show up
    // here.
    EXPECT_EQ(3, archive.m_cause);
    EXPECT_EQ(CString(u"song.bin"), archive.m_strFileName);
    EXPECT_TRUE(archive.GetErrorMessage(text, 64));
    EXPECT_FALSE(CArchiveException().GetErrorMessage(text, 64));
    EXPECT_TRUE(archive.IsKindOf(RUNTIME_CLASS(CException)));
}

}  // namespace
