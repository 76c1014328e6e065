#pragma once
// What the screens ask of the desktop: open a web address, put text on the
// clipboard, and show a file in the file viewer. One replaceable instance, so
// tests put a recording fake in its place and nothing reaches the real desktop.
#include <QString>
#include <QUrl>

namespace vigil {

class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // The process-wide instance (the real desktop unless replaced).
    static DesktopServices& shared();
    // Replaces the shared instance (not owned); nullptr restores the real one.
    static void setShared(DesktopServices* services);

    // Opens the address with the user's default handler; false when nothing took it.
    virtual bool openUrl(const QUrl& url) = 0;
    // Replaces the clipboard's text.
    virtual void setClipboardText(const QString& text) = 0;
    virtual QString clipboardText() const = 0;
    // Shows the file selected in the file viewer (asynchronous; never waits).
    // Falls back to opening the folder that holds it.
    virtual void revealFile(const QString& path) = 0;
};

}  // namespace vigil
