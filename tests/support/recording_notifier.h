#pragma once
// A user notifier that records every notification and shows nothing.
#include <QString>
#include <memory>
#include <vector>

#include "platform/user_notifications.h"

namespace vigil::test {

struct PostedNotification {
    QString identifier, title, body;
};

class RecordingNotifier : public UserNotifier {
public:
    std::vector<PostedNotification> posted;
    void post(const QString& identifier, const QString& title, const QString& body) override {
        posted.push_back({identifier, title, body});
    }
};

}  // namespace vigil::test
