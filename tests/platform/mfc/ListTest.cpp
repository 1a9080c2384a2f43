#include <gtest/gtest.h>

#include <vector>

#include "platform/mfc/List.h"

namespace {

std::vector<int> Forward(const CList<int, int>& list) {
    std::vector<int> out;
    for (POSITION pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos));
    return out;
}
std::vector<int> Backward(const CList<int, int>& list) {
    std::vector<int> out;
    for (POSITION pos = list.GetTailPosition(); pos;) out.push_back(list.GetPrev(pos));
    return out;
}

TEST(List, AddInsertRemoveInOrder) {
    CList<int, int> list(2);  // small blocks: several of them in use
    list.AddTail(2);
    list.AddHead(1);
    POSITION three = list.AddTail(3);
    list.InsertBefore(three, 25);
    list.InsertAfter(three, 4);
    list.InsertBefore(nullptr, 0);  // null: the head
    list.InsertAfter(nullptr, 5);   // null: the tail
    EXPECT_EQ((std::vector<int>{0, 1, 2, 25, 3, 4, 5}), Forward(list));
    EXPECT_EQ((std::vector<int>{5, 4, 3, 25, 2, 1, 0}), Backward(list));
    EXPECT_EQ(7, list.GetCount());
    EXPECT_EQ(0, list.GetHead());
    EXPECT_EQ(5, list.GetTail());

    EXPECT_TRUE(list.RemoveAt(list.Find(25)));
    EXPECT_EQ(0, list.RemoveHead());
    EXPECT_EQ(5, list.RemoveTail());
    EXPECT_TRUE(list.SetAt(list.FindIndex(0), 10));
    EXPECT_EQ((std::vector<int>{10, 2, 3, 4}), Forward(list));
    list.GetAt(list.FindIndex(3)) = 40;
    EXPECT_EQ(40, list.GetTail());

    // The whole list at either end, itself included.
    EXPECT_TRUE(list.AddTail(&list));
    EXPECT_EQ((std::vector<int>{10, 2, 3, 40, 10, 2, 3, 40}), Forward(list));
    CList<int, int> front;
    front.AddTail(7);
    front.AddTail(8);
    EXPECT_TRUE(list.AddHead(&front));
    EXPECT_TRUE(front.AddHead(&front));
    EXPECT_EQ((std::vector<int>{7, 8, 7, 8}), Forward(front));
    EXPECT_EQ(7, list.GetHead());
    EXPECT_EQ(10, list.GetCount());

    while (!list.IsEmpty()) list.RemoveHead();
    list.AddTail(1);  // blocks were given back; new ones come
    EXPECT_EQ((std::vector<int>{1}), Forward(list));
}

TEST(List, FindAndEdgeResults) {
    CList<int, int> list;
    EXPECT_EQ(nullptr, list.GetHeadPosition());
    EXPECT_EQ(0, list.RemoveHead());  // empty: the default element
    EXPECT_EQ(0, list.GetTail());
    EXPECT_EQ(nullptr, list.FindIndex(0));
    for (int v : {5, 6, 5, 7}) list.AddTail(v);

    POSITION first = list.Find(5);
    ASSERT_NE(nullptr, first);
    POSITION second = list.Find(5, first);
    EXPECT_EQ(list.FindIndex(2), second);
    EXPECT_EQ(nullptr, list.Find(5, second));
    EXPECT_EQ(nullptr, list.Find(9));
    EXPECT_EQ(nullptr, list.FindIndex(4));
    EXPECT_EQ(nullptr, list.FindIndex(-1));
    EXPECT_EQ(list.GetTailPosition(), list.FindIndex(3));

    POSITION none = nullptr;
    list.GetNext(none) = 99;  // goes nowhere
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(0, list.GetAt(nullptr));
    EXPECT_FALSE(list.SetAt(nullptr, 1));
    EXPECT_FALSE(list.RemoveAt(nullptr));
    EXPECT_EQ((std::vector<int>{5, 6, 5, 7}), Forward(list));
}

TEST(List, NodesThatCannotBeHadLeaveTheList) {
    // A block too large for memory: no node can be had.
    CList<int, int> list(static_cast<INT_PTR>(static_cast<size_t>(-1) / 4));
    EXPECT_EQ(nullptr, list.AddTail(1));
    EXPECT_EQ(nullptr, list.InsertBefore(nullptr, 1));
    CList<int, int> other;
    other.AddTail(5);
    EXPECT_FALSE(list.AddTail(&other));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(nullptr, list.GetHeadPosition());
}

struct Connection {
    int id;
};
class CWidget : public CObject {
public:
    explicit CWidget(int n) : n(n) {}
    int n;
};

TEST(List, PointerStringAndTypedLists) {
    CStringList names;
    names.AddTail(u"Bass");
    names.AddHead(CString(u"Drums"));
    EXPECT_EQ(names.GetTailPosition(), names.Find(u"Bass"));
    EXPECT_EQ(nullptr, names.Find(u"bass"));  // exact match
    EXPECT_EQ(CString(u"Drums"), names.RemoveHead());

    Connection a{1}, b{2}, c{3};
    CTypedPtrList<CPtrList, Connection*> connections(10);
    connections.AddTail(&a);
    connections.AddTail(&b);
    connections.InsertAfter(connections.GetHeadPosition(), &c);
    std::vector<int> ids;
    for (POSITION pos = connections.GetHeadPosition(); pos;) ids.push_back(connections.GetNext(pos)->id);
    EXPECT_EQ((std::vector<int>{1, 3, 2}), ids);
    EXPECT_EQ(connections.FindIndex(1), connections.Find(&c));
    EXPECT_EQ(&b, connections.RemoveTail());
    EXPECT_EQ(&a, connections.GetHead());
    EXPECT_TRUE(connections.IsKindOf(RUNTIME_CLASS(CPtrList)));

    CWidget w1(1), w2(2);
    CTypedPtrList<CObList, CWidget*> widgets;
    widgets.AddTail(&w1);
    widgets.AddHead(&w2);
    EXPECT_EQ(2, widgets.GetHead()->n);
    POSITION pos = widgets.GetTailPosition();
    EXPECT_EQ(1, widgets.GetPrev(pos)->n);
    EXPECT_EQ(2, widgets.GetAt(pos)->n);
}

}  // namespace
