#include "IWTestForms.h"

#include "iw/IWTreePath.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A tree filled from a source where names repeat (holders and children of the same name), children
// read on demand, and filled anew after the source changed: the path finds the same item again.
class IWTreePathTest : public ::testing::Test {
protected:
    using TSource = std::vector<std::pair<QString, QStringList>>; // top-level name, its children

    void Fill(const TSource& Source) {
        TIWTreeViewItems* Items = Tree->Items();
        Items->Clear();
        Tree->SetLoadOnDemand(true);
        Items->SetChildrenReader([this, Source](const std::vector<int>& Parents) {
            for (const int P : Parents) {
                // The P-th top-level item is the source's entry of the same position.
                int Position = 0;
                for (int I = 0; I < P; ++I)
                    if (Tree->Items()->ParentIndex(I) < 0) ++Position;
                for (const QString& Child : Source[static_cast<size_t>(Position)].second)
                    Tree->Items()->AppendNamed(P, Child, {});
            }
        });
        for (const auto& [Name, Children] : Source) {
            const int Index = Items->AppendNamed(-1, Name, {});
            if (!Children.isEmpty()) Items->SetChildrenPending(Index);
        }
    }
    // The index of the item "name" or "name/child", counting Nth among equal paths.
    int IndexOf(const QString& Path, int Nth = 0) {
        const TIWTreeViewItems* Items = Tree->Items();
        Items->ReadAll();
        for (int I = 0; I < Items->Count(); ++I) {
            const int P = Items->ParentIndex(I);
            const QString Shown =
                P < 0 ? Items->PlainName(I) : Items->PlainName(P) + '/' + Items->PlainName(I);
            if (Shown == Path && Nth-- == 0) return I;
        }
        return -1;
    }

    TIWServerController Controller;
    TIWApplication App{&Controller};
    TIWApplication::TScope Scope{&App};
    TTestForm* Form = new TTestForm;
    TIWTreeView* Tree = Form->tvItems;
};

TEST_F(IWTreePathTest, FindsTheSameItemAfterARefillOrSaysItIsGone) {
    const TSource Before{{"ann", {"P1", "P1", "P2"}}, {"bob", {"P1"}}, {"ann", {"P3"}}, {"", {"P4"}}};
    struct TCase {
        const char* Why;
        QString Path;
        int Nth;
        TSource After;
        QString Expected; // "" for gone; else the path with its Nth among equals, as "path#n"
    };
    const TCase Cases[] = {
        {"a user listed before it",
         "ann",
         1,
         {{"aaron", {}}, {"ann", {"P1"}}, {"bob", {}}, {"ann", {"P3"}}},
         "ann#1"},
        {"the second of two equal children",
         "ann/P1",
         1,
         {{"ann", {"P0", "P1", "P1"}}, {"bob", {}}},
         "ann/P1#1"},
        {"the second equal child withdrawn", "ann/P1", 1, {{"ann", {"P1", "P2"}}, {"bob", {"P1"}}}, ""},
        {"its holder removed", "bob/P1", 0, {{"ann", {"P1"}}, {"ann", {"P3"}}}, ""},
        {"an empty name", "/P4", 0, {{"bob", {}}, {"", {"P4"}}}, "/P4#0"},
        {"letter case counts", "bob", 0, {{"Bob", {}}}, ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Why);
        Fill(Before);
        const int Was = IndexOf(C.Path, C.Nth);
        ASSERT_GE(Was, 0);
        const TIWTreePath Path = TIWTreePath::Of(Tree->Items(), Was);
        Fill(C.After); // children pending again: Find reads them
        const int Found = Path.Find(Tree->Items());
        if (C.Expected.isEmpty()) {
            EXPECT_EQ(Found, -1);
            continue;
        }
        const QStringList Parts = C.Expected.split('#');
        EXPECT_EQ(Found, IndexOf(Parts[0], Parts[1].toInt()));
    }
    EXPECT_TRUE(TIWTreePath::Of(Tree->Items(), -1).IsEmpty());
    EXPECT_EQ(TIWTreePath().Find(Tree->Items()), -1);
}

} // namespace
