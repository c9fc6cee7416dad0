#pragma once

#include <QStringList>

#include <functional>

// The slide show's two orders of the same paths and the position of the next
// picture to ask for. Every path added goes to both lists; the one in use is
// the shuffled list when the show is shuffled.
class TSlideShowPlayList {
public:
    // What a skip ran into.
    enum TSkip { skNone, skAtEnd, skAtStart };

    void Clear();
    void Add(const QString &path);
    // Builds the shuffled list by inserting each path, in order, at a random
    // position of the new list; `random(n)` answers 0 … n.
    void Shuffle(const std::function<int(int)> &random);

    bool Shuffled() const { return m_shuffled; }
    void SetShuffled(bool on) { m_shuffled = on; }

    const QStringList &PlayList() const { return m_playList; }
    const QStringList &ShuffledList() const { return m_shuffledList; }
    const QStringList &InUse() const { return m_shuffled ? m_shuffledList : m_playList; }
    int Count() const { return int(InUse().size()); }
    bool IsEmpty() const { return m_playList.isEmpty(); }
    // The path at `index` of the list in use; "" outside it.
    QString At(int index) const { return InUse().value(index); }
    int IndexOf(const QString &path) const { return int(InUse().indexOf(path)); }

    // Moves PlayIndex one step in the direction of travel. Without auto
    // rewind, wrapping around while playing marks the end, and the next skip
    // after that answers skAtEnd (skAtStart backwards) so the show can stop.
    TSkip Skip(bool paused, bool autoRewind);

    // Removes the first exact match from both lists; answers its index in
    // the list in use (-1 when absent). PlayIndex keeps naming the same
    // picture and stays inside the list.
    int Remove(const QString &path);

    int PlayIndex = 0;
    bool Backwards = false;
    bool EndReached = false;

private:
    QStringList m_playList;
    QStringList m_shuffledList;
    bool m_shuffled = false;
};
