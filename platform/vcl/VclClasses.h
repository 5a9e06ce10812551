#pragma once

/// @file
/// Documents of desktop forms (rtl/JsonStream.h). RegisterVclClasses makes the document registry know
/// the classes desktop forms are made of and says how Qt's classes are streamed:
///
/// - Classes: QWidget, QDialog, QMainWindow, QFrame, QGroupBox, QLabel, QPushButton, QToolButton,
///   QCheckBox, QRadioButton, QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QListWidget,
///   QTabWidget, QMenuBar, QMenu, QAction, QStatusBar, TPageControl and TTabSheet.
/// - Properties: of those that Qt's classes declare, each class writes a short list of what a form
///   sets: texts and titles, checkable/checked, readOnly, ranges and values, tool and status tips,
///   modes and frames. Left out are values Qt derives from others (a line edit's cursor position,
///   an action's icon text and tool tip, a button's automatic autoDefault, a text edit's plain text
///   and markdown beside its html) and a tab widget's currentIndex, which would be read before its
///   pages exist (TPageControl streams ActivePageIndex instead). Our classes and the application's
///   own subclasses write their own properties by the usual rule.
/// - Enabled and visibility: "enabled" is the widget's own setting (Qt's property reads false under a
///   disabled parent, and writing that would disable the child for good). Qt's "visible" is not
///   written: a form never shown reads false, and writing true would show a window. "Hidden" is
///   written instead, true for a widget that is not a window and was hidden itself; pages of a
///   stacked widget, which Qt hides and shows one at a time, leave it out. Reading never shows or
///   hides a window.
/// - "Items": the item texts of a combo box or a list widget, read before the current index.
///   "Shortcut": an action's shortcut in portable text; "Separator": true for a separator.
/// - Unnamed widgets and actions are written inside containers (a form, a group box, a tab sheet, a
///   main window, bars and menus), so a caption needs no name. Inside controls (labels, buttons,
///   line edits, combo boxes, spin boxes, lists and text edits) they are Qt's own parts and are left
///   out, as is a menu's own action.
/// - Containers put their children back where they were: a main window its menu bar, status bar and
///   central widget; a menu bar and a menu their menus and the actions they own; a status bar its
///   widgets; a tab widget its pages, in order (a plain QTabWidget's tab texts come from its pages'
///   windowTitle; a TTabSheet's tab text is its Caption).
/// - Not streamed: layouts and geometry (a form read from a document has its widgets, not their
///   arrangement; a form built in code reads its document into itself, ReadComponentInto), icons,
///   fonts and palettes, item data and check states, and the actions a menu shows but does not own.

/// Registers once, on the first call; thread-safe. Call it before reading a form's document.
void RegisterVclClasses();
