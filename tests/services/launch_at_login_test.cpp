// The login-item manager over a scripted service and over the autostart entry
// on a temporary configuration folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "services/LaunchAtLoginManager.h"

using namespace vigil;

namespace {

struct ScriptedLoginItem : LoginItemService {
    LoginItemStatus current = LoginItemStatus::NotRegistered;
    bool failRegister = false;
    bool failUnregister = false;
    QStringList calls;

    LoginItemStatus status() const override { return current; }
    bool registerItem(QString* error) override {
        calls << QStringLiteral("register");
        if (failRegister) {
            *error = QStringLiteral("Operation not permitted");
            return false;
        }
        current = LoginItemStatus::Enabled;
        return true;
    }
    bool unregisterItem(QString* error) override {
        calls << QStringLiteral("unregister");
        if (failUnregister) {
            *error = QStringLiteral("Read-only file system");
            return false;
        }
        current = LoginItemStatus::NotRegistered;
        return true;
    }
};

struct Rig {
    ScriptedLoginItem* item;
    std::unique_ptr<LaunchAtLoginManager> manager;
    std::string startOutput;
    explicit Rig(LoginItemStatus status) {
        auto owned = std::make_unique<ScriptedLoginItem>();
        owned->current = status;
        item = owned.get();
        testing::internal::CaptureStdout();
        manager = std::make_unique<LaunchAtLoginManager>(std::move(owned));
        startOutput = testing::internal::GetCapturedStdout();
    }
    std::string set(bool on) {
        testing::internal::CaptureStdout();
        manager->setEnabled(on);
        return testing::internal::GetCapturedStdout();
    }
};

// Lets this thread be refused like any user by permission bits (tests run
// as root here, which would write into read-only folders anyway).
class WithoutFileOverride {
public:
    WithoutFileOverride() {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (syscall(SYS_capget, &m_header, m_saved) != 0) return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_ok = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutFileOverride() {
        if (m_ok) syscall(SYS_capset, &m_header, m_saved);
    }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};

}  // namespace

TEST(LaunchAtLoginManager, StartsFromTheSystemsStatus) {
    const struct {
        LoginItemStatus status;
        bool enabled;
    } cases[] = {{LoginItemStatus::Enabled, true},
                 {LoginItemStatus::NotRegistered, false},
                 {LoginItemStatus::RequiresApproval, false},
                 {LoginItemStatus::NotFound, false}};
    for (const auto& c : cases) {
        Rig rig(c.status);
        EXPECT_EQ(rig.manager->isEnabled(), c.enabled);
        // The status already matched: nothing was called or written.
        EXPECT_TRUE(rig.item->calls.isEmpty());
        EXPECT_EQ(rig.startOutput, "");
    }
}

TEST(LaunchAtLoginManager, TogglingRegistersAndUnregisters) {
    Rig rig(LoginItemStatus::NotRegistered);
    QSignalSpy changed(rig.manager.get(), &LaunchAtLoginManager::isEnabledChanged);
    EXPECT_EQ(rig.set(true), "Successfully registered Launch at Login\n");
    EXPECT_TRUE(rig.manager->isEnabled());
    EXPECT_EQ(changed.count(), 1);
    // Already enabled: nothing written, no second notification.
    EXPECT_EQ(rig.set(true), "");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rig.set(false), "Successfully unregistered Launch at Login\n");
    EXPECT_FALSE(rig.manager->isEnabled());
    EXPECT_EQ(rig.item->calls, QStringList({"register", "unregister"}));
}

TEST(LaunchAtLoginManager, OffWhileApprovalIsPendingCallsNothing) {
    Rig rig(LoginItemStatus::RequiresApproval);
    EXPECT_EQ(rig.set(false), "");
    EXPECT_FALSE(rig.manager->isEnabled());
    EXPECT_TRUE(rig.item->calls.isEmpty());
}

TEST(LaunchAtLoginManager, AssigningTheSameValueChecksTheStatusAgain) {
    Rig rig(LoginItemStatus::Enabled);
    // Something else removed the registration meanwhile.
    rig.item->current = LoginItemStatus::NotRegistered;
    EXPECT_EQ(rig.set(true), "Successfully registered Launch at Login\n");
    EXPECT_EQ(rig.item->calls, QStringList({"register"}));
}

TEST(LaunchAtLoginManager, FailuresAreWrittenAndTheToggleKeepsTheUsersChoice) {
    Rig rig(LoginItemStatus::NotRegistered);
    rig.item->failRegister = true;
    EXPECT_EQ(rig.set(true), "Failed to register Launch at Login: Operation not permitted\n");
    EXPECT_TRUE(rig.manager->isEnabled());

    Rig on(LoginItemStatus::Enabled);
    on.item->failUnregister = true;
    EXPECT_EQ(on.set(false), "Failed to unregister Launch at Login: Read-only file system\n");
    EXPECT_FALSE(on.manager->isEnabled());
}

TEST(LaunchAtLoginManager, WorksOnTheAutostartEntry) {
    QTemporaryDir root;
    const QString config = root.path() + QStringLiteral("/conf with space %d");
    QDir().mkpath(config);
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    const QString entry = config + QStringLiteral("/autostart/vigilometer.desktop");
    const QString exe = root.path() + QStringLiteral("/Vigil 50%/vigilometer");

    {
        // A registration left from an earlier run shows as on.
        QDir().mkpath(config + QStringLiteral("/autostart"));
        QFile f(entry);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nExec=/old/path\n");
    }
    LaunchAtLoginManager manager(std::make_unique<XdgAutostartLoginItem>(exe));
    EXPECT_TRUE(manager.isEnabled());
    testing::internal::CaptureStdout();
    manager.setEnabled(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Successfully unregistered Launch at Login\n");
    EXPECT_FALSE(QFileInfo::exists(entry));

    testing::internal::CaptureStdout();
    manager.setEnabled(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Successfully registered Launch at Login\n");
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\nExec=\"" + root.path().toUtf8() + "/Vigil 50%%/vigilometer\"\n"));
    f.close();

    // A read-only autostart folder: the failure line, and the toggle stays on.
    manager.setEnabled(false);
    ASSERT_FALSE(QFileInfo::exists(entry));
    QFile::setPermissions(config + QStringLiteral("/autostart"), QFile::ReadOwner | QFile::ExeOwner);
    {
        WithoutFileOverride asUser;
        testing::internal::CaptureStdout();
        manager.setEnabled(true);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to register Launch at Login: Permission denied\n");
    }
    EXPECT_TRUE(manager.isEnabled());
    EXPECT_FALSE(QFileInfo::exists(entry));
    QFile::setPermissions(config + QStringLiteral("/autostart"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", previous);
}
