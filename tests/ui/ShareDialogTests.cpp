// What the share dialog hands to the user: the programs it starts and the copies it saves. Each
// test makes a launch as main() does (its mask and its private temporary folder), so the suite
// runs each test in a process of its own.
#include "MainLoop.h"
#include "OpenMessageDialog.h"
#include "SheetTestWindow.h"
#include "engine/LaunchTraces.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "views/ShareDialog.h"
#include "webkit/GObjectPointer.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sorvanite;
using sorvanite::test::iterateUntil;

namespace {

std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string valueOf(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "unset";
}

// A launch as main() makes it, from a user whose mask is 022 and who set no shader-cache variable.
struct UserLaunch {
    test::ScopedEnvironmentVariable shaderCache{"MESA_SHADER_CACHE_DISABLE", std::nullopt};
    std::string userTemporaryFolder = valueOf("TMPDIR");
    std::unique_ptr<LaunchTraces> traces;

    UserLaunch()
    {
        ::umask(022);
        auto begun = LaunchTraces::begin();
        if (!begun)
            throw std::runtime_error(begun.error());
        traces = std::move(*begun);
        test::initializeToolkit();
    }
};

// A launch with a report of its own to share, and the window its dialog opens over.
struct ReportToSave {
    UserLaunch launch;
    std::optional<std::filesystem::path> file;
    Gtk::Window window;

    ReportToSave()
    {
        auto written = launch.traces->temporaryFolder()->writeFile("report.md", std::vector<std::uint8_t>{'#', '\n'});
        if (!written)
            throw std::runtime_error(written.error());
        file = std::move(*written);
        window.present();
    }
};

// A program of the user's desktop, the default one for folders and text files: it writes its mask,
// TMPDIR and MESA_SHADER_CACHE_DISABLE into `report`.
struct ReportingProgram {
    test::TemporaryDirectory folder;
    std::filesystem::path report = folder.path() / "report";

    ReportingProgram()
    {
        auto program = folder.path() / "report-environment";
        std::ofstream(program) << "#!/bin/sh\n"
                               << "{ umask; echo \"TMPDIR=${TMPDIR-unset}\"; echo \"MESA=${MESA_SHADER_CACHE_DISABLE-unset}\"; } > '"
                               << report.string() << ".part' && mv '" << report.string() << ".part' '" << report.string() << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        auto applications = std::filesystem::path(g_get_user_data_dir()) / "applications";
        std::filesystem::create_directories(applications);
        std::ofstream(applications / "sorvanite-report-environment.desktop")
            << "[Desktop Entry]\nType=Application\nName=Report Environment\nExec=" << program.string()
            << " %F\nMimeType=inode/directory;text/plain;\n";
        std::filesystem::create_directories(g_get_user_config_dir());
        std::ofstream(std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list")
            << "[Default Applications]\ninode/directory=sorvanite-report-environment.desktop\n"
               "text/plain=sorvanite-report-environment.desktop\n"
               "[Added Associations]\ntext/plain=sorvanite-report-environment.desktop;\n";
    }
};

GtkWindow* shownAppChooser()
{
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint index = 0; index < g_list_model_get_n_items(toplevels); ++index) {
        GObjectPointer<GObject> window(G_OBJECT(g_list_model_get_item(toplevels, index)));
        if (GTK_IS_APP_CHOOSER_DIALOG(window.get()) && gtk_widget_get_visible(GTK_WIDGET(window.get())))
            return GTK_WINDOW(window.get());
    }
    return nullptr;
}

// No message dialog but the share dialog itself, which closes as it is answered.
void expectNoFailureSaid()
{
    auto* dialog = test::openMessageDialog();
    if (dialog) {
        std::string heading = adw_message_dialog_get_heading(dialog);
        EXPECT_TRUE(heading != ShareDialog::saveFailedTitle && heading != ShareDialog::openFailedTitle
                    && heading != ShareDialog::showFailedTitle)
            << heading << ": " << adw_message_dialog_get_body(dialog);
    }
}

} // namespace

TEST(ShareDialogTest, ProgramsItStartsGetTheUsersMaskAndEnvironment)
{
    UserLaunch launch;
    ReportingProgram program;
    auto file = launch.traces->temporaryFolder()->writeFile("notes.txt", std::vector<std::uint8_t>{'h', 'i', '\n'});
    ASSERT_TRUE(file.has_value()) << file.error();
    Gtk::Window window;
    window.present();
    const std::string expected = "0022\nTMPDIR=" + launch.userTemporaryFolder + "\nMESA=unset\n";
    ASSERT_NE("TMPDIR=" + valueOf("TMPDIR"), "TMPDIR=" + launch.userTemporaryFolder) << "the browser's own is private";

    for (const char* response : {"show", "open"}) {
        SCOPED_TRACE(response);
        std::filesystem::remove(program.report);
        bool closed = false;
        ShareDialog share(&window, {*file}, [&] { closed = true; });
        share.respond(response);
        if (std::string_view(response) == "open") {
            // The desktop's application chooser, on the program it offers first (the default one).
            GtkWindow* chooser = nullptr;
            ASSERT_TRUE(iterateUntil([&] {
                chooser = shownAppChooser();
                if (!chooser)
                    return false;
                GObjectPointer<GAppInfo> offered(gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(chooser)));
                return offered != nullptr;
            }));
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK);
        }
        ASSERT_TRUE(iterateUntil([&] { return closed && std::filesystem::exists(program.report); }))
            << "the program started";
        EXPECT_EQ(contentsOf(program.report), expected);
        expectNoFailureSaid();
    }
}

TEST(ShareDialogTest, ASavedCopyGetsTheModeTheUsersMaskGivesInAChooserThatOpensInTheUsersFolder)
{
    test::TemporaryDirectory target;
    ReportToSave report;
    auto& [launch, file, window] = report;
    // Saved twice: a new copy, then a copy over it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bool closed = false;
        ShareDialog share(&window, {*file}, [&] { closed = true; });
        share.respond("save");
        GtkFileChooserDialog* chooser = nullptr;
        ASSERT_TRUE(iterateUntil([&] { return (chooser = test::openFileChooserDialog()) != nullptr; }));
        GObjectPointer<GFile> opened;
        ASSERT_TRUE(iterateUntil([&] {
            opened.reset(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
            return opened != nullptr;
        }));
        std::unique_ptr<char, decltype(&g_free)> openedPath(g_file_get_path(opened.get()), g_free);
        EXPECT_STREQ(openedPath.get(), g_get_home_dir())
            << "the home folder (no downloads folder is set), not the folder the process started in";
        GObjectPointer<GFile> folder(g_file_new_for_path(target.path().c_str()));
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.get(), nullptr);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "saved.md");
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        ASSERT_TRUE(iterateUntil([&] { return closed; }));
        expectNoFailureSaid();
        EXPECT_EQ(contentsOf(target.path() / "saved.md"), "#\n");
        struct stat info {};
        ASSERT_EQ(::lstat((target.path() / "saved.md").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    }
    struct stat source {};
    ASSERT_EQ(::stat(file->c_str(), &source), 0);
    EXPECT_EQ(source.st_mode & 07777, 0600u) << "the browser's own file stays the owner's alone";
}

// The user lets a copy replace a file of theirs: the file keeps its mode and its owner, as with
// cp, and never gains a set-user or set-group bit.
TEST(ShareDialogTest, ACopyOverAFileKeepsThatFilesModeAndOwner)
{
    test::TemporaryDirectory target;
    ReportToSave report;
    auto& [launch, file, window] = report;
    // Another user's file stays theirs only where the process may give files away (as root).
    const bool mayGiveAway = ::geteuid() == 0;
    const uid_t owner = mayGiveAway ? 65534 : ::geteuid();
    const gid_t group = mayGiveAway ? 65534 : ::getegid();
    const auto existing = target.path() / "saved.md";
    for (mode_t mode : {0600u, 0640u, 0444u, 06644u}) {
        SCOPED_TRACE(mode);
        std::ofstream(existing) << "old";
        ASSERT_EQ(::chown(existing.c_str(), owner, group), 0);
        ASSERT_EQ(::chmod(existing.c_str(), mode), 0);
        bool closed = false;
        ShareDialog share(&window, {*file}, [&] { closed = true; });
        share.respond("save");
        GtkFileChooserDialog* chooser = nullptr;
        ASSERT_TRUE(iterateUntil([&] { return (chooser = test::openFileChooserDialog()) != nullptr; }));
        // Once the chooser has opened its first folder.
        ASSERT_TRUE(iterateUntil([&] {
            GObjectPointer<GFile> opened(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
            return opened != nullptr;
        }));
        GObjectPointer<GFile> folder(g_file_new_for_path(target.path().c_str()));
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.get(), nullptr);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "saved.md");
        // Answered as the user who agreed to replace the file.
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        ASSERT_TRUE(iterateUntil([&] { return closed; }));
        expectNoFailureSaid();
        EXPECT_EQ(contentsOf(existing), "#\n");
        struct stat info {};
        ASSERT_EQ(::lstat(existing.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode & 0777u);
        EXPECT_EQ(info.st_uid, owner);
        EXPECT_EQ(info.st_gid, group);
    }
}

namespace {

// Saves `file` through the dialog under `name` in `folder`, as the user who chose that name (and
// agreed to replace what is there); true once the dialog and its copy are done.
bool saveThroughTheDialog(Gtk::Window& window, const std::filesystem::path& file, const std::filesystem::path& folder,
                          const char* name)
{
    bool closed = false;
    ShareDialog share(&window, {file}, [&] { closed = true; });
    share.respond("save");
    GtkFileChooserDialog* chooser = nullptr;
    if (!iterateUntil([&] { return (chooser = test::openFileChooserDialog()) != nullptr; }))
        return false;
    if (!iterateUntil([&] {
            GObjectPointer<GFile> opened(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
            return opened != nullptr;
        }))
        return false;
    GObjectPointer<GFile> chosenFolder(g_file_new_for_path(folder.c_str()));
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), chosenFolder.get(), nullptr);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    return iterateUntil([&] { return closed; });
}

} // namespace

// A copy saved over a hard link goes into the file, as cp writes it: every name of the file
// shows the copy.
TEST(ShareDialogTest, ACopyOverAHardLinkIsWrittenIntoTheFileAsCpDoes)
{
    test::TemporaryDirectory target;
    test::TemporaryDirectory elsewhere;
    ReportToSave report;
    auto& [launch, file, window] = report;
    const auto existing = target.path() / "saved.md";
    const auto otherName = elsewhere.path() / "other-name.md";
    std::ofstream(existing) << "what the file held";
    ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
    std::filesystem::create_hard_link(existing, otherName);
    struct stat before {};
    ASSERT_EQ(::lstat(existing.c_str(), &before), 0);

    ASSERT_TRUE(saveThroughTheDialog(window, *file, target.path(), "saved.md"));
    expectNoFailureSaid();
    EXPECT_EQ(contentsOf(existing), "#\n");
    EXPECT_EQ(contentsOf(otherName), "#\n") << "every link of the file shows the copy";
    struct stat after {};
    ASSERT_EQ(::lstat(existing.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// A name the user chose that holds no file (a named pipe that nothing reads, a socket) is refused
// at once, in a message that names it; the copy never waits for a reader.
TEST(ShareDialogTest, ACopyOverWhatIsNotAFileIsRefusedAtOnceNamingTheChosenFile)
{
    test::TemporaryDirectory target;
    ReportToSave report;
    auto& [launch, file, window] = report;
    const auto pipe = target.path() / "pipe.md";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);

    bool done = saveThroughTheDialog(window, *file, target.path(), "pipe.md");
    if (!done) {
        // A copy that waits for a reader is given one, which reads it to its end, so that the
        // test ends.
        int reader = ::open(pipe.c_str(), O_RDONLY);
        char buffer[256];
        while (reader >= 0 && ::read(reader, buffer, sizeof buffer) > 0) {
        }
        if (reader >= 0)
            ::close(reader);
    }
    ASSERT_TRUE(done) << "the copy waited";
    // The failure's message, among the windows shown.
    AdwMessageDialog* said = nullptr;
    ASSERT_TRUE(iterateUntil([&] {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint index = 0; index < g_list_model_get_n_items(toplevels) && !said; ++index) {
            GObjectPointer<GObject> window(G_OBJECT(g_list_model_get_item(toplevels, index)));
            if (ADW_IS_MESSAGE_DIALOG(window.get()) && gtk_widget_get_visible(GTK_WIDGET(window.get()))
                && std::string_view(adw_message_dialog_get_heading(ADW_MESSAGE_DIALOG(window.get())))
                    == ShareDialog::saveFailedTitle)
                said = ADW_MESSAGE_DIALOG(window.get());
        }
        return said != nullptr;
    }));
    std::string body = adw_message_dialog_get_body(said);
    EXPECT_TRUE(body.starts_with(pipe.string() + ": ")) << body;
    EXPECT_NE(body.find("named pipe"), std::string::npos) << body;
    EXPECT_EQ(std::filesystem::symlink_status(pipe).type(), std::filesystem::file_type::fifo);
}

// The desktop records the program chosen with "Open With…" in the user's list of default
// programs; the list keeps its mode.
TEST(ShareDialogTest, TheUsersListOfChosenProgramsKeepsItsMode)
{
    UserLaunch launch;
    ReportingProgram program;
    const auto list = std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list";
    auto file = launch.traces->temporaryFolder()->writeFile("notes.txt", std::vector<std::uint8_t>{'h', 'i', '\n'});
    ASSERT_TRUE(file.has_value()) << file.error();
    Gtk::Window window;
    window.present();
    for (mode_t mode : {0644u, 0640u}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(list.c_str(), mode), 0);
        std::filesystem::remove(program.report);
        bool closed = false;
        ShareDialog share(&window, {*file}, [&] { closed = true; });
        share.respond("open");
        GtkWindow* chooser = nullptr;
        ASSERT_TRUE(iterateUntil([&] {
            chooser = shownAppChooser();
            if (!chooser)
                return false;
            GObjectPointer<GAppInfo> offered(gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(chooser)));
            return offered != nullptr;
        }));
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK);
        ASSERT_TRUE(iterateUntil([&] { return closed && std::filesystem::exists(program.report); }));
        expectNoFailureSaid();
        EXPECT_NE(contentsOf(list).find("sorvanite-report-environment.desktop"), std::string::npos);
        struct stat info {};
        ASSERT_EQ(::lstat(list.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, mode);
    }
}
