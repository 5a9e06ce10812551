#pragma once

/// @file
/// What a rendering of a web form records for the post that follows it.

#include <QHash>
#include <QPointer>
#include <QString>

class TIWControl;

/// What one rendering of a form produced besides its HTML: the controls that the next post may
/// address (events and values), and, for forms with async events, a hash of each control's own
/// mark-up so that an async response can send only what changed.
class TIWRenderContext {
public:
    /// Where a control's mark-up lies in the page, as offsets into the HTML.
    struct TSpan {
        /// The offset of the first character.
        qsizetype Start = 0;
        /// The offset after the last character.
        qsizetype End = 0;
    };

    /// Lets the next post raise events on Control (it was rendered usable).
    void AllowEvents(TIWControl* Control);
    /// Lets the next post set Control's value (it was rendered editable).
    void AcceptValues(TIWControl* Control);
    /// The controls that may take events, by HTML id; a control freed since is null.
    const QHash<QString, QPointer<TIWControl>>& EventTargets() const { return FEventTargets; }
    /// The controls that may take values, by HTML id; a control freed since is null.
    const QHash<QString, QPointer<TIWControl>>& Inputs() const { return FInputs; }

    /// Whether the rendering records hashes and spans (only forms with async events need them).
    bool TrackHashes() const { return FTrackHashes; }
    /// Sets TrackHashes.
    void SetTrackHashes(bool Value) { FTrackHashes = Value; }
    /// Own mark-up hash (children left out) and the span of the whole mark-up in the page, by id.
    void Record(TIWControl* Control, const QString& Id, size_t Hash, TSpan Span);
    /// The own mark-up hash of each control recorded, by id.
    const QHash<QString, size_t>& Hashes() const { return FHashes; }
    /// The span of each control's whole mark-up, by id.
    const QHash<QString, TSpan>& Spans() const { return FSpans; }
    /// The controls recorded, by id.
    const QHash<QString, QPointer<TIWControl>>& Rendered() const { return FRendered; }

private:
    QHash<QString, QPointer<TIWControl>> FEventTargets;
    QHash<QString, QPointer<TIWControl>> FInputs;
    bool FTrackHashes = false;
    QHash<QString, size_t> FHashes;
    QHash<QString, TSpan> FSpans;
    QHash<QString, QPointer<TIWControl>> FRendered;
};
