/*
 * Exercises the array templates and the ready-made array classes by changing an array and
 * comparing its whole contents with a plain vector. The tests go from ordinary edits and refused
 * indexes, through arrays that serve as their own source, to requests for storage that cannot be
 * met and arrays of typed pointers. Within a test each step starts from the contents the previous
 * one left, so a line moved or added changes what later lines must expect. Refused calls are
 * followed by a check that the contents stayed as they were.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/mfc/Array.h"

namespace {

// The cast to int lets one helper serve arrays of different element types; the values used here
// all fit.
template <class A>
std::vector<int> Items(const A& array) {
    std::vector<int> out;
    for (INT_PTR i = 0; i < array.GetSize(); ++i) out.push_back(static_cast<int>(array[i]));
    return out;
}

TEST(Array, SizeInsertRemoveAndBadIndexes) {
    CArray<int, int> a;
    EXPECT_EQ(nullptr, a.GetData());
    EXPECT_EQ(-1, a.GetUpperBound());
    EXPECT_TRUE(a.SetSize(3, 2));
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Items(a));  // new elements are zero
    EXPECT_EQ(3, a.Add(4));
    a[0] = 1;
    EXPECT_TRUE(a.SetAt(1, 2));
    a.ElementAt(2) = 3;
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), Items(a));

    EXPECT_TRUE(a.InsertAt(1, 9, 2));
    EXPECT_EQ((std::vector<int>{1, 9, 9, 2, 3, 4}), Items(a));
    // The size is 6, so indexes 6 and 7 are filled with zero, 5 lands at 8 and the size becomes 9.
    EXPECT_TRUE(a.InsertAt(8, 5));  // past the end: the gap is zero
    EXPECT_EQ((std::vector<int>{1, 9, 9, 2, 3, 4, 0, 0, 5}), Items(a));
    EXPECT_TRUE(a.RemoveAt(1, 2));
    EXPECT_TRUE(a.RemoveAt(4, 3));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), Items(a));

    // Out of range: refused, nothing changes, reads give the default.
    EXPECT_FALSE(a.RemoveAt(3, 2));
    EXPECT_FALSE(a.RemoveAt(-1));
    EXPECT_FALSE(a.SetAt(4, 7));
    EXPECT_FALSE(a.InsertAt(-1, 7));
    EXPECT_FALSE(a.SetSize(-1));
    EXPECT_FALSE(a.SetAtGrow(-1, 7));
    EXPECT_EQ(0, a.GetAt(4));
    // The read on the next line still gives 0, so the value written must not be kept for later
    // reads.
    a[-1] = 42;  // goes nowhere
    EXPECT_EQ(0, a.GetAt(-1));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), Items(a));

    EXPECT_TRUE(a.SetAtGrow(6, 7));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 0, 0, 7}), Items(a));
    EXPECT_TRUE(a.SetSize(2));
    EXPECT_EQ((std::vector<int>{1, 2}), Items(a));
    a.FreeExtra();
    EXPECT_EQ(2, a.GetCount());
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(nullptr, a.GetData());
}

TEST(Array, AppendCopyAndElementsOfItself) {
    CDWordArray a;
    for (DWORD v : {1u, 2u, 3u}) a.Add(v);
    // The length has to be taken before the array grows: three elements are appended from index 3,
    // and the new ones are not copied again.
    EXPECT_EQ(3, a.Append(a));  // the index of the first appended one
    EXPECT_EQ((std::vector<int>{1, 2, 3, 1, 2, 3}), Items(a));
    CDWordArray b;
    b.Add(8);
    EXPECT_TRUE(b.Copy(a));
    EXPECT_EQ(Items(a), Items(b));
    EXPECT_TRUE(b.Copy(b));
    EXPECT_EQ(6, b.GetSize());
    CDWordArray empty;
    EXPECT_EQ(6, b.Append(empty));
    EXPECT_TRUE(b.InsertAt(1, &empty));
    // The six elements go in between the first two and the last four, which makes twelve.
    EXPECT_TRUE(b.InsertAt(2, &b));  // itself, copied first
    EXPECT_EQ((std::vector<int>{1, 2, 1, 2, 3, 1, 2, 3, 3, 1, 2, 3}), Items(b));

    // An element of the array added while the array moves to a larger block (ASan checks).
    CStringArray strings;
    strings.Add(u"first");
    for (int i = 0; i < 40; ++i) strings.Add(strings[0]);
    EXPECT_EQ(41, strings.GetSize());
    EXPECT_EQ(CString(u"first"), strings[40]);
    // The source element is itself moved by the insertion, so its value must be taken before the
    // shift.
    strings.InsertAt(0, strings[40], 3);
    EXPECT_EQ(CString(u"first"), strings[2]);
    EXPECT_EQ(CString(), strings.GetAt(100));

    CByteArray bytes;
    bytes.SetSize(0, 16);
    bytes.Add(0xFF);
    EXPECT_EQ(0xFF, bytes.GetData()[0]);
    CWordArray words;
    words.SetSize(1);
    CUIntArray uints;
    uints.SetAtGrow(2, 5);
    EXPECT_EQ((std::vector<int>{0, 0, 5}), Items(uints));
    EXPECT_TRUE(words.IsKindOf(RUNTIME_CLASS(CWordArray)));
}

TEST(Array, StorageThatCannotBeHadLeavesTheArray) {
    constexpr INT_PTR kHuge = static_cast<INT_PTR>(static_cast<size_t>(-1) / 2);  // bytes overflow
    CArray<int, int> a;
    a.Add(1);
    a.Add(2);
    EXPECT_FALSE(a.SetSize(kHuge));
    EXPECT_FALSE(a.SetAtGrow(kHuge - 1, 3));
    // Here the element count overflows too: two elements are present, and kHuge is already the
    // largest INT_PTR.
    EXPECT_FALSE(a.InsertAt(0, 3, kHuge));
    EXPECT_EQ((std::vector<int>{1, 2}), Items(a));
    CArray<int, int> step;
    step.SetSize(0, kHuge);  // a grow step too large for memory
    // Failure is reported as -1, which cannot be mistaken for the index of an added element.
    EXPECT_EQ(-1, step.Add(1));
    EXPECT_TRUE(step.IsEmpty());
    EXPECT_EQ(-1, step.Append(a));
}

struct Note {
    int pitch;
};
class CNoteObject : public CObject {
public:
    int id = 3;
};

// The arrays hold the addresses of local variables, so they must never delete what they point to.
TEST(Array, TypedPointerArrays) {
    Note c{60}, d{62};
    CTypedPtrArray<CPtrArray, Note*> notes;
    EXPECT_EQ(0, notes.Add(&c));
    EXPECT_TRUE(notes.InsertAt(0, &d));
    EXPECT_EQ(62, notes[0]->pitch);
    EXPECT_EQ(&c, notes.GetAt(1));
    notes.ElementAt(1) = &d;
    EXPECT_EQ(&d, notes.GetData()[1]);
    EXPECT_EQ(nullptr, notes.GetAt(5));
    CTypedPtrArray<CPtrArray, Note*> more;
    more.Add(&c);
    EXPECT_EQ(2, notes.Append(more));
    EXPECT_EQ(60, notes[2]->pitch);

    CNoteObject object;
    CTypedPtrArray<CObArray, CNoteObject*> objects;
    // Growing from empty to reach index 1 leaves slot 0 as a null pointer.
    objects.SetAtGrow(1, &object);
    EXPECT_EQ(nullptr, objects[0]);
    EXPECT_EQ(3, objects[1]->id);
}

}  // namespace
