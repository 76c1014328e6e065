/*
 * Delivers named notifications synchronously. Observers sit in a vector in registration order,
 * each with a token, a name, an optional context held through QPointer, and a handler. post
 * collects the tokens for the name first, then calls the handler of each entry that is still
 * present, and finally emits posted. Removal by token, by context, or on the context's destruction
 * erases entries. A listed entry whose context is already gone is skipped, both in post and in
 * observerCount.
 */
#include "core/notification_center.h"

#include <algorithm>

namespace vigil {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Created once and never deleted, so the center lives until the process ends.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

int NotificationCenter::addObserver(const QString& name, QObject* context, Handler handler) {
    // Tokens start at 1 and only grow, so removing one registration never touches another.
    const int token = m_nextToken++;
    // hasContext tells apart an observer given no context, which lives until removed, from one
    // whose context has died and left the QPointer null.
    m_entries.push_back(Entry{token, name, QPointer<QObject>(context), context != nullptr, std::move(handler)});
    if (context) {
        // this is the receiver, so the cleanup connection ends if the center itself is destroyed.
        connect(context, &QObject::destroyed, this, [this, token] { removeObserver(token); });
    }
    return token;
}

void NotificationCenter::removeObserver(int token) {
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [token](const Entry& e) { return e.token == token; }),
                    m_entries.end());
}

void NotificationCenter::removeObservers(QObject* context) {
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [context](const Entry& e) { return e.hasContext && e.context == context; }),
                    m_entries.end());
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo) {
    // Snapshot the tokens first: a handler may add or remove observers.
    std::vector<int> tokens;
    for (const Entry& e : m_entries)
        if (e.name == name) tokens.push_back(e.token);
    // Each token is looked up again before its call. An observer removed by an earlier handler is
    // therefore not called, and one added during this post is not called either, since its token
    // is not in the snapshot.
    for (int token : tokens) {
        auto it = std::find_if(m_entries.begin(), m_entries.end(),
                               [token](const Entry& e) { return e.token == token; });
        if (it == m_entries.end()) continue;
        // An observer whose context is gone but whose entry is still listed is skipped.
        if (it->hasContext && it->context.isNull()) continue;
        Handler handler = it->handler;  // copy: the entry may go away while it runs
        handler(userInfo);
    }
    emit posted(name, userInfo);
}

int NotificationCenter::observerCount(const QString& name) const {
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
        // Only live observers count: those without a context, or whose context still exists.
        return e.name == name && (!e.hasContext || !e.context.isNull());
    }));
}

}  // namespace vigil
