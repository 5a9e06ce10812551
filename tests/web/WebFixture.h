#pragma once

#include "core/SecurityFixture.h"

#include "uIWChangePasswordDlg.h"
#include "uIWEditGroupForm.h"
#include "uIWEditUserForm.h"
#include "uIWSecDlg.h"
#include "uIWSecDlgForm.h"

#include "iw/IWApplication.h"
#include "iw/IWServerController.h"

#include "rtl/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <QRegularExpression>

#include <memory>

// The security tables on one back end, a web application made current (so pages can be created
// as in a request) and the security dialog on the data module, bound to the manager.
class TWebFixture : public TSecurityFixture {
protected:
    void TearDown() override {
        App.reset(); // the pages go before the tables they point at
        TSecurityFixture::TearDown();
    }

    void BuildWeb(const TSecurityRows& Rows, TFieldType EnabledType = ftBoolean) {
        Build(Rows, EnabledType);
        Dialog = new TzorIWSecurityDlg(Root.get());
        Dialog->SetName(QStringLiteral("IWSecurityDlg"));
        Dialog->SetSecurityManager(Manager);
    }

    // Executes the dialog and renders the page once, as the first response does.
    TIWSecDlgForm* Open() {
        Dialog->Execute();
        Page = qobject_cast<TIWSecDlgForm*>(App->ActiveForm());
        EXPECT_NE(Page, nullptr);
        Render();
        return Page;
    }
    QString Render() {
        Html = QString::fromUtf8(App->HandleGet().Body);
        return Html;
    }

public:
    // The items of a tree in the order it shows them (each item followed by its children), as
    // "name" for top-level items and "parent/name" for children, with their indexes; children not
    // read yet are read first.
    static QList<std::pair<QString, int>> Paths(const TIWTreeView* Tree) {
        const TIWTreeViewItems* List = Tree->Items();
        List->ReadAll();
        QList<std::pair<QString, int>> Result;
        std::function<void(int, const QString&)> Add = [&](int Parent, const QString& Prefix) {
            for (int I = 0; I < List->Count(); ++I) {
                if (List->ParentIndex(I) != Parent) continue;
                const QString Path = Prefix + List->PlainName(I);
                Result.append({Path, I});
                Add(I, Path + QLatin1Char('/'));
            }
        };
        Add(-1, QString());
        return Result;
    }
    static QStringList Shown(const TIWTreeView* Tree) {
        QStringList Result;
        for (const auto& [Path, Index] : Paths(Tree))
            Result.append(Path);
        return Result;
    }
    // The same in the order of the tree's list of items.
    static QStringList Items(const TIWTreeView* Tree) {
        Tree->Items()->ReadAll();
        QStringList Result;
        for (int I = 0; I < Tree->Items()->Count(); ++I) {
            const TIWTreeViewItem* Item = Tree->Items()->Item(I);
            Result.append(Item->Parent() ? Item->Parent()->PlainName() + QLatin1Char('/') + Item->PlainName()
                                         : Item->PlainName());
        }
        return Result;
    }
    // The rows a tree sends, as "level|colour|caption", and "|note" for a row with a note for screen
    // readers.
    static QStringList RowsSent(TIWTreeView* Tree) {
        static const QRegularExpression Row(QStringLiteral(
            R"re(<li role="treeitem" aria-level="(\d+)".*?<(?:button|span)[^>]* class="iw-tvitem"(?:[^>]*? style="color:([^"]*)")?[^>]*>(?:<img[^>]*>)?(.*?)</(?:button|span)>(?:<span class="iw-sr-only"> ([^<]*)</span>)?</li>)re"));
        TIWRenderContext Context;
        QString Html;
        Tree->Render(Context, Html);
        QStringList Rows;
        for (auto It = Row.globalMatch(Html); It.hasNext();) {
            const auto M = It.next();
            Rows << M.captured(1) + QLatin1Char('|') + M.captured(2) + QLatin1Char('|') + M.captured(3) +
                        (M.captured(4).isEmpty() ? QString() : QLatin1Char('|') + M.captured(4));
        }
        return Rows;
    }
    static int IndexOf(const TIWTreeView* Tree, const QString& Path) {
        for (const auto& [Shown, Index] : Paths(Tree))
            if (Shown == Path) return Index;
        return -1;
    }

protected:
    // Clicks an item by its path, as a post of its click would.
    void Click(TIWTreeView* Tree, const QString& Path) {
        const int Index = IndexOf(Tree, Path);
        ASSERT_GE(Index, 0) << Path.toStdString();
        Tree->ClickItem(Index);
        Page->IWAppFormRender(Page);
    }
    // The page's current editor, if one is shown.
    template <class T> T* Active() const { return qobject_cast<T*>(App->ActiveForm()); }

    TIWServerController Controller;
    std::unique_ptr<TIWApplication> App = std::make_unique<TIWApplication>(&Controller);
    TIWApplication::TScope Scope{App.get()};
    TzorIWSecurityDlg* Dialog = nullptr;
    TIWSecDlgForm* Page = nullptr;
    QString Html;
};

inline const QString SAttack = QStringLiteral("<img src=x onerror=alert(1)>");
inline const QString SAttackEscaped = QStringLiteral("&lt;img src=x onerror=alert(1)&gt;");
