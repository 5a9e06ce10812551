#pragma once

#include "rtl/Component.h"
#include "rtl/Exception.h"
#include "rtl/Persistent.h"
#include "rtl/StringList.h"

#include <QObject>
#include <QString>

#include <functional>

// Classes of the design-time tests: a component with one property of each kind the editors tell
// apart, a nested settings object that refers to another component, and subclasses of both.

class TIdeSource : public TComponent {
    Q_OBJECT
public:
    using TComponent::TComponent;
};

class TIdeSettings : public TPersistent {
    Q_OBJECT
    Q_PROPERTY(QString UserNameField READ UserNameField WRITE SetUserNameField)
    Q_PROPERTY(QString GroupNameField READ GroupNameField WRITE SetGroupNameField)
    Q_PROPERTY(TIdeSource* Source READ Source WRITE SetSource)
public:
    using TPersistent::TPersistent;
    QString UserNameField() const { return FUserNameField; }
    void SetUserNameField(const QString& Value) { FUserNameField = Value; }
    QString GroupNameField() const { return FGroupNameField; }
    void SetGroupNameField(const QString& Value) { FGroupNameField = Value; }
    TIdeSource* Source() const { return FSource; }
    void SetSource(TIdeSource* Value) { FSource = Value; }

private:
    QString FUserNameField = QStringLiteral("UserName");
    QString FGroupNameField;
    TIdeSource* FSource = nullptr;
};

class TIdeDerivedSettings : public TIdeSettings {
    Q_OBJECT
public:
    using TIdeSettings::TIdeSettings;
};

using TIdeChangeEvent = std::function<void(QObject* Sender)>;

class TIdeThing : public TComponent {
    Q_OBJECT
public:
    enum TIdeColour { clRed, clGreen, clBlue };
    Q_ENUM(TIdeColour)
    enum TIdeOption { ioBold = 0x1, ioItalic = 0x2, ioUnderline = 0x4 };
    Q_DECLARE_FLAGS(TIdeOptions, TIdeOption)
    Q_FLAG(TIdeOptions)

private:
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(TIdeColour Colour READ Colour WRITE SetColour)
    Q_PROPERTY(TIdeOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(TIdeSettings* Settings READ Settings)
    Q_PROPERTY(TStringList* Lines READ Lines)
    Q_PROPERTY(TIdeThing* Partner READ Partner WRITE SetPartner)
    Q_PROPERTY(QString Version READ Version)
    Q_PROPERTY(TIdeChangeEvent OnChange READ OnChange WRITE SetOnChange STORED false)
    Q_PROPERTY(QString Hidden READ Caption WRITE SetCaption DESIGNABLE false)

public:
    explicit TIdeThing(QObject* AOwner = nullptr)
        : TComponent(AOwner) {}

    QString Caption() const { return FCaption; }
    // Refuses a caption when told to, as a setter that validates would.
    void SetCaption(const QString& Value) {
        if (Value == RefusedCaption) throw Exception(QStringLiteral("Refused: ") + Value);
        FCaption = Value;
    }
    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }
    TIdeColour Colour() const { return FColour; }
    void SetColour(TIdeColour Value) { FColour = Value; }
    TIdeOptions Options() const { return FOptions; }
    void SetOptions(TIdeOptions Value) { FOptions = Value; }
    int Count() const { return FCount; }
    void SetCount(int Value) { FCount = Value; }
    TIdeSettings* Settings() const { return FSettings; }
    TStringList* Lines() const { return FLines; }
    TIdeThing* Partner() const { return FPartner; }
    void SetPartner(TIdeThing* Value) { FPartner = Value; }
    QString Version() const { return QStringLiteral("1.0"); }
    TIdeChangeEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TIdeChangeEvent& Value) { FOnChange = Value; }

    QString RefusedCaption;

protected:
    // For TIdeSpecialThing, whose settings are of a subclass.
    TIdeThing(QObject* AOwner, TIdeSettings* Settings)
        : TComponent(AOwner)
        , FSettings(Settings) {
        FSettings->setParent(this);
    }

private:
    QString FCaption;
    bool FActive = false;
    TIdeColour FColour = clRed;
    TIdeOptions FOptions;
    int FCount = 0;
    TIdeSettings* FSettings = new TIdeSettings(this);
    TStringList* FLines = new TStringList(this);
    TIdeThing* FPartner = nullptr;
    TIdeChangeEvent FOnChange;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TIdeThing::TIdeOptions)

class TIdeSpecialThing : public TIdeThing {
    Q_OBJECT
public:
    explicit TIdeSpecialThing(QObject* AOwner = nullptr)
        : TIdeThing(AOwner, new TIdeDerivedSettings) {}
};

// Shares Caption (and Active, of another type) with TIdeThing, nothing else.
class TIdeOther : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Active READ Active WRITE SetActive)
public:
    using TComponent::TComponent;
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& Value) { FCaption = Value; }
    int Active() const { return FActive; }
    void SetActive(int Value) { FActive = Value; }

private:
    QString FCaption;
    int FActive = 0;
};
