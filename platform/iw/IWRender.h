#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

class TIWControl;

/// What one rendering of a form produced besides its HTML: the controls that the next post may
/// address (events and values), and, for forms with async events, a hash of each control's own
/// mark-up so that an async response can send only what changed.
class TIWRenderContext {
public:
    struct TSpan {
        qsizetype Start = 0;
        qsizetype End = 0;
    };

    void AllowEvents(TIWControl* Control);
    void AcceptValues(TIWControl* Control);
    const QHash<QString, QPointer<TIWControl>>& EventTargets() const { return FEventTargets; }
    const QHash<QString, QPointer<TIWControl>>& Inputs() const { return FInputs; }

    bool TrackHashes() const { return FTrackHashes; }
    /// Sets TrackHashes.
    void SetTrackHashes(bool Value) { FTrackHashes = Value; }
    /// Own mark-up hash (children left out) and the span of the whole mark-up in the page, by id.
    void Record(TIWControl* Control, const QString& Id, size_t Hash, TSpan Span);
    const QHash<QString, size_t>& Hashes() const { return FHashes; }
    const QHash<QString, TSpan>& Spans() const { return FSpans; }
    const QHash<QString, QPointer<TIWControl>>& Rendered() const { return FRendered; }

private:
    QHash<QString, QPointer<TIWControl>> FEventTargets;
    QHash<QString, QPointer<TIWControl>> FInputs;
    bool FTrackHashes = false;
    QHash<QString, size_t> FHashes;
    QHash<QString, TSpan> FSpans;
    QHash<QString, QPointer<TIWControl>> FRendered;
};
