#pragma once
// The cache sweepers of the Disk page: one card per workspace persona, each
// showing cache sizes from the cache service and offering its purges. Rows
// keep one piece of state of their own, the 1-second busy mark of their
// purge button; everything else follows the service's figures.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "services/WorkspacePersona.h"
#include "ui/kit/shapes.h"

namespace vigil {

class BuildCacheService;

namespace kit {
class FilledButton;
class Pill;
class Spinner;
class Text;
}  // namespace kit

// One cache: its name, its size and a purge button while there is something
// to purge, or the "Clean" label.
class CacheRow : public kit::RoundedRect {
    Q_OBJECT
public:
    static constexpr int kBusyMs = 1000;

    CacheRow(const QString& title, qint64 size, std::function<void()> purgeAction, QWidget* parent = nullptr);

    QString title() const;
    qint64 size() const { return m_size; }
    void setSize(qint64 size);
    QString sizeText() const;
    bool isPurging() const { return m_isPurging; }

    // The purge button (shown while the size is 1 byte or more) and the "Clean" label.
    kit::FilledButton* purgeButton() const { return m_button; }
    kit::Pill* cleanLabel() const { return m_clean; }
    kit::Spinner* busyIndicator() const { return m_spinner; }

    // What a press of the purge button does: busy for 1.0 s, whatever the purge takes.
    void press();

private:
    void sync();

    qint64 m_size;
    std::function<void()> m_purgeAction;
    bool m_isPurging = false;
    kit::Text* m_title;
    kit::Text* m_sizeText;
    kit::FilledButton* m_button;
    kit::Spinner* m_spinner;
    kit::Pill* m_clean;
};

// The sweeper card a persona sees on the Disk page (inside the page's card frame).
class CacheSweeperCard : public kit::Card {
    Q_OBJECT
public:
    // One row of a card: its title, its size now, and its purge.
    struct Entry {
        QString title;
        std::function<qint64(const BuildCacheService&)> size;
        std::function<void(BuildCacheService&, std::function<void()> done)> purge;
    };

    // The rows of the developer, creative and gamer cards, in order.
    static QList<Entry> developerEntries();
    static QList<Entry> creativeEntries();
    static QList<Entry> gamerEntries();
    // The gamer rows' fixed sizes, shown while the figure they follow is above 0.
    static qint64 steamCacheSize(double ollamaCacheSizeGB);
    static qint64 metalShaderCacheSize(double huggingfaceCacheSizeGB);
    // The Ollama card's control text: "Purge %.2f GB", or empty for "Cleared".
    static QString ollamaPurgeText(double ollamaCacheSizeGB);

    // Runs the purges one after another, each once the previous has finished;
    // then calls done. Runs on when the card is gone (it writes only the service).
    static void purgeInOrder(BuildCacheService* service, QList<Entry> entries, std::function<void()> done = {});

    // The card for a persona: the Ollama card, the developer or creative card
    // with its purge-all button, or the gamer card.
    CacheSweeperCard(WorkspacePersona persona, BuildCacheService* service, QWidget* parent = nullptr);

    WorkspacePersona persona() const { return m_persona; }
    QString title() const;
    QList<CacheRow*> rows() const { return m_rows; }
    kit::FilledButton* purgeAllButton() const { return m_purgeAll; }
    // Ollama card: the purge button and the "Cleared" label.
    kit::FilledButton* ollamaButton() const { return m_ollamaButton; }
    kit::Pill* clearedLabel() const { return m_cleared; }
    void refresh();

private:
    void buildOllama();
    void buildList(const QString& title, const QString& purgeAllText, const QList<Entry>& entries);
    void evaluate();

    WorkspacePersona m_persona;
    QPointer<BuildCacheService> m_service;
    QList<Entry> m_entries;
    QList<CacheRow*> m_rows;
    kit::Text* m_title = nullptr;
    kit::FilledButton* m_purgeAll = nullptr;
    kit::FilledButton* m_ollamaButton = nullptr;
    kit::Pill* m_cleared = nullptr;
};

}  // namespace vigil
