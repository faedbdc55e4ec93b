// The Secret Service store against a real gnome-keyring on a private session bus that the test program
// starts for itself (and ends and reaps when it is done), in a temporary home.
#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "test_support.h"
#include "travik/platform/credential_key.h"
#include "travik/platform/legacy_key_store.h"
#include "travik/testing/files.h"
#include "travik/testing/temporary_folder.h"

extern char** environ;

// GLib synchronises its D-Bus worker thread with primitives of its own that the thread sanitizer cannot see;
// under that sanitizer, what it reports inside these system libraries says nothing about this code.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\nrace:libgio-2.0.so\nrace:libgobject-2.0.so\nrace:libsecret-1.so\n";
}

namespace travik::platform {
namespace {

using testing_support::CapturedStream;
using travik::testing::read_file;
using travik::testing::TemporaryFolder;
using travik::testing::write_file;

// A private session bus with an unlocked keyring on it, for the whole test program.
class PrivateKeyring : public ::testing::Environment {
  public:
    void SetUp() override {
        scratch_ = std::make_unique<travik::testing::TemporaryFolder>();
        const auto home = scratch_->path() / "home";
        const auto runtime = scratch_->path() / "run";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

        // The bus prints its address on a pipe once it listens.
        int address_pipe[2];
        ASSERT_EQ(pipe(address_pipe), 0);
        fcntl(address_pipe[0], F_SETFD, FD_CLOEXEC);
        bus_ = spawn(
            {"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(address_pipe[1])},
            -1);
        close(address_pipe[1]);
        std::string address = read_line(address_pipe[0]);
        close(address_pipe[0]);
        ASSERT_FALSE(address.empty()) << "the private session bus did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        // The keyring creates its "login" keyring with the password it reads and leaves it unlocked.
        int password_pipe[2];
        ASSERT_EQ(pipe2(password_pipe, O_CLOEXEC), 0);
        keyring_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                         password_pipe[0]);
        close(password_pipe[0]);
        ASSERT_EQ(write(password_pipe[1], "test-password", 13), 13);
        close(password_pipe[1]);

        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        ASSERT_NE(bus, nullptr) << error->message;
        // The bus goes away before this program ends; that must not end the program.
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool owned = false;
        while (!owned && std::chrono::steady_clock::now() < deadline) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply != nullptr) {
                gboolean has_owner = FALSE;
                g_variant_get(reply, "(b)", &has_owner);
                g_variant_unref(reply);
                owned = has_owner;
            }
            if (!owned)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        g_object_unref(bus);
        ASSERT_TRUE(owned) << "the keyring did not take its name on the bus";
    }

    void TearDown() override {
        stop(keyring_);
        stop(bus_);
        scratch_.reset();
    }

  private:
    // Starts a helper with standard input from `input` (or the null device) and its output streams quiet.
    // Descriptors without close-on-exec (the bus's address pipe) stay open in the child.
    static pid_t spawn(std::vector<std::string> argv, int input) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input >= 0) {
            posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return failed == 0 ? pid : -1;
    }

    static std::string read_line(int fd) {
        std::string line;
        char c;
        pollfd wait_for{fd, POLLIN, 0};
        while (poll(&wait_for, 1, 20000) > 0 && read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    static void stop(pid_t pid) {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    std::unique_ptr<travik::testing::TemporaryFolder> scratch_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
};

[[maybe_unused]] const auto* const kKeyring = ::testing::AddGlobalTestEnvironment(new PrivateKeyring);

const std::string kLegacyKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

// Stores an item the way another program would: a generic password with "service" and "account".
void store_item(const std::string& service, const std::string& account, const std::string& value) {
    static const SecretSchema schema = {"org.example.OtherProgram",
                                        SECRET_SCHEMA_NONE,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "legacy key", value.c_str(), nullptr,
                                   &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    ASSERT_TRUE(stored) << (error ? error->message : "no error");
}

// Each test uses an account of its own, so that the tests can share one keyring.
std::string unique_account(const char* test) {
    return std::string(test) + "-" + std::to_string(getpid());
}

TEST(SecretServiceStore, ReadsRemovesAndThenFindsNothing) {
    const std::string account = unique_account("read-remove");
    store_item("travik-oru", account, kLegacyKey);
    store_item("another-service", account, "unrelated");

    auto store = make_secret_service_key_store("travik-oru", account);
    const auto read = store->read();
    ASSERT_EQ(read.outcome, LegacyKeyRead::Outcome::Value) << read.error;
    EXPECT_EQ(read.value, kLegacyKey);

    EXPECT_EQ(store->remove().outcome, LegacyKeyRemoval::Outcome::Removed);
    EXPECT_EQ(store->read().outcome, LegacyKeyRead::Outcome::NotFound);
    EXPECT_EQ(store->remove().outcome, LegacyKeyRemoval::Outcome::NotFound);

    auto other = make_secret_service_key_store("another-service", account);
    EXPECT_EQ(other->read().value, "unrelated") << "only the one item is removed";
}

TEST(SecretServiceStore, AbsentItemIsNotFound) {
    auto store = make_secret_service_key_store("travik-oru", unique_account("absent"));
    EXPECT_EQ(store->read().outcome, LegacyKeyRead::Outcome::NotFound);
}

// The whole move against the real store, with the item's real service and account.
TEST(SecretServiceStore, CredentialKeyMovesOutOfTheStore) {
    store_item(std::string(kLegacyKeyService), std::string(kLegacyKeyAccount), kLegacyKey);
    TemporaryFolder profile;
    write_file(profile / "travik/app-mcp-credentials/credentials.json", R"({"a":{"kind":"os-encrypted"}})");

    CapturedStream out(STDOUT_FILENO);
    const auto key = resolve_credential_key(profile.path());
    EXPECT_EQ(out.finish(), "[shell] moved the credential key out of the operating system's store and into " +
                                (profile / "credential-encryption.key").string() + "\n");
    EXPECT_EQ(key, kLegacyKey);
    EXPECT_EQ(read_file(profile / "credential-encryption.key"), kLegacyKey);
    EXPECT_EQ(make_secret_service_key_store()->read().outcome, LegacyKeyRead::Outcome::NotFound);
}

}  // namespace
}  // namespace travik::platform
