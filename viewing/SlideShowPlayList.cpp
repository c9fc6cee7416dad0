/*
 * Keeps the show's paths in the order added and in a shuffled copy, along with the play position
 * that Skip moves and Remove keeps in range. Add, Clear and Remove change both lists together, so
 * either list can be put in use at any time.
 */
#include "viewing/SlideShowPlayList.h"

void TSlideShowPlayList::Clear()
{
    m_playList.clear();
    m_shuffledList.clear();
    PlayIndex = 0;
    EndReached = false;
}

void TSlideShowPlayList::Add(const QString &path)
{
    m_playList << path;
    m_shuffledList << path;
}

void TSlideShowPlayList::Shuffle(const std::function<int(int)> &random)
{
    QStringList shuffled;
    for (const QString &path : m_playList)
        shuffled.insert(qBound(0, random(int(shuffled.size())), int(shuffled.size())), path);
    m_shuffledList = shuffled;
}

TSlideShowPlayList::TSkip TSlideShowPlayList::Skip(bool paused, bool autoRewind)
{
    const int count = Count();
    if (!Backwards) {
        ++PlayIndex;
        // The first skip after the end was marked answers skAtEnd once and clears the mark; the
        // index still wraps to 0.
        if (EndReached && !autoRewind) {
            EndReached = false;
            if (PlayIndex >= count)
                PlayIndex = 0;
            return skAtEnd;
        }
        if (PlayIndex >= count) {
            PlayIndex = 0;
            if (!paused && !autoRewind)
                EndReached = true;
        }
        return skNone;
    }
    --PlayIndex;
    if (EndReached && !autoRewind) {
        EndReached = false;
        if (PlayIndex < 0)
            PlayIndex = qMax(0, count - 1);
        return skAtStart;
    }
    if (PlayIndex < 0) {
        PlayIndex = qMax(0, count - 1);
        if (!paused && !autoRewind)
            EndReached = true;
    }
    return skNone;
}

int TSlideShowPlayList::Remove(const QString &path)
{
    const int inUse = IndexOf(path);
    m_playList.removeOne(path);
    m_shuffledList.removeOne(path);
    if (inUse >= 0 && inUse < PlayIndex)
        --PlayIndex;
    if (PlayIndex >= Count() || PlayIndex < 0)
        PlayIndex = 0;
    return inUse;
}
