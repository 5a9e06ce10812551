#pragma once

#include "ide/ComponentEditor.h"
#include "ide/Designer.h"
#include "ide/PropertyEditor.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QMenu;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The design host: one document (a form or a data module) opened with csDesigning set, the
// palette of every registered page, the components of the root, and an object inspector whose
// rows are the registered property editors of the selected component. The component editors'
// verbs are on a component's context menu, and a double-click runs its Edit. The document is
// marked modified when an editor says so; File > Save writes it back, and closing asks first.
class TDesignHost : public QMainWindow, public TDesigner {
    Q_OBJECT
public:
    // Registers the document classes and runs the registration units of both libraries (once).
    static void RegisterAll();

    TDesignHost();
    ~TDesignHost() override;

    // Reads the document (a JSON document, or a Qt Designer .ui form); EStreamError (or the data
    // layer's error) when it cannot be read.
    void Open(const QString& FileName);
    // Writes a JSON document back; a .ui form is Qt Designer's to write (EStreamError).
    void Save();
    bool IsModified() const { return FModified; }
    QString FileName() const { return FFileName; }

    QObject* Root() const override { return FRoot.get(); }
    QList<QObject*> GetSelections() const override;
    void SetSelections(const QList<QObject*>& Objects) override;
    void Modified() override;

    // What the window shows, for tests and scripts.
    QTabWidget* Palette() const { return FPalette; }
    QTreeWidget* ComponentList() const { return FComponents; }
    QTreeWidget* Inspector() const { return FInspector; }
    // The context menu of a component: its editor's verbs (the host owns the menu until the next call).
    QMenu* VerbMenu(QObject* Component);
    // The inspector row of a property path ("UserBindary.FullNameField"); null when not shown.
    QTreeWidgetItem* InspectorRow(const QString& Path) const;

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void BuildPalette();
    void RefreshComponents();
    void RefreshInspector();
    void AddPropertyRows(QTreeWidgetItem* Parent, TPropertyEditors Editors, const QString& Path);
    QWidget* ValueWidget(TPropertyEditor* Editor);
    void UpdateTitle();
    void Later(void (TDesignHost::*Refresh)());

    std::unique_ptr<QObject> FRoot;
    QString FFileName;
    bool FModified = false;
    QList<QPointer<QObject>> FSelection;
    QTabWidget* FPalette;
    QTreeWidget* FComponents;
    QTreeWidget* FInspector;
    std::unique_ptr<QMenu> FVerbMenu;
    // The editors behind the inspector's rows live as long as the rows.
    std::vector<std::unique_ptr<TPropertyEditor>> FEditors;
    bool FRefreshPending = false;
};

// The program: orvo-design DOCUMENT.json. Returns the exit status.
int RunDesignHost(int argc, char** argv);
