#pragma once
// A desktop that records what the screens asked of it. Installing it replaces
// the shared instance for the life of the fake.
#include <QStringList>
#include <QUrl>

#include "platform/desktop_services.h"

namespace vigil::test {

class FakeDesktopServices : public DesktopServices {
public:
    FakeDesktopServices() { DesktopServices::setShared(this); }
    ~FakeDesktopServices() override { DesktopServices::setShared(nullptr); }

    bool openUrl(const QUrl& url) override {
        openedUrls << url;
        return openSucceeds;
    }
    void setClipboardText(const QString& text) override { clipboard = text; }
    QString clipboardText() const override { return clipboard; }
    void revealFile(const QString& path) override { revealedFiles << path; }

    QList<QUrl> openedUrls;
    QStringList revealedFiles;
    QString clipboard;
    bool openSucceeds = true;
};

}  // namespace vigil::test
