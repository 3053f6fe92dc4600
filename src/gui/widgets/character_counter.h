#pragma once

#include <QLabel>

class QLineEdit;
#include <QString>

// How many characters a text has of the most it may have ("95/100"), shown from 90 % of the
// limit on and hidden below; its accessible name says it in words. Characters are Unicode
// characters (code points), as the market counts them.
class CharacterCounter : public QLabel {
    Q_OBJECT
public:
    static constexpr int shownFromPercent = 90;

    CharacterCounter(int limit, QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }
    int limit() const { return m_limit; }

    static int characters(const QString& text);
    // Where to cut so that the run [start, end) of the text (what was just typed or pasted)
    // loses its last `excess` characters: the cut is [result, end). Never before start, never
    // inside a surrogate pair.
    static qsizetype cutFrom(const QString& text, qsizetype start, qsizetype end, int excess);
    // Cuts what was just typed or pasted into the field (it ends at the cursor) so that the
    // field holds at most `allowed` characters; returns the characters it holds then.
    static int keepWithin(QLineEdit* field, int allowed);

private:
    void retranslate();

    int m_limit;
    int m_count = 0;
};
