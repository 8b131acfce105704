// TfProgress: the compile's progress window. It receives the compile's
// reports on the window's thread (through CompileWorker::Deliver) and shows
// the stage, the output, the current file, the files done and the output's
// size, and at the end the files stored from outside the site folder and
// the files the pages miss; Cancel stops the compile, OK closes the window once it is done, and
// Test starts the new presentation.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "compiler/compile_pipeline.h"

namespace quillora {

class TfProgress : public Gtk::Window, public CompileProgress {
public:
    explicit TfProgress(Gtk::Window& owner);

    // The output file's name as the options give it.
    void SetTarget(const std::string& target) { target_ = target; }
    const std::string& target() const { return target_; }
    // The stage the window shows: "preparing", "compiling", "done" or "hidden".
    std::string Stage() const;

    std::function<void()> onCancel;
    std::function<void()> onTest;

    void CountingStarted() override;
    void StoringStarted(const std::string& outputPath, std::int32_t total) override;
    void FileStarting(const std::string& path, std::int32_t done, std::int32_t total, int percent) override;
    void FileStored(const std::string& path, std::uint64_t outputSize) override;
    void Warning(const std::string& text) override;
    void Finished(const CompileResult& result) override;

protected:
    bool on_delete_event(GdkEventAny* event) override;

private:
    void Row(int row, const char* caption, Gtk::Label& value);
    void Cancel();

    std::string target_;
    std::string stage_ = "hidden";
    Gtk::Box box_{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Box top_{Gtk::ORIENTATION_HORIZONTAL, 12};
    Gtk::Spinner Animate1;
    Gtk::Grid grid_;
    Gtk::Label lStatus, lTarget, lFileName, lFileCount, lExeSize, lWarning;
    // At the end: the files taken from outside the site folder, and what the
    // pages refer to and the presentation does not hold.
    Gtk::ScrolledWindow reportScroller_;
    Gtk::Label lReport;
    Gtk::ProgressBar ProgressBar1;
    Gtk::ButtonBox buttons_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button bTest{"测试"}, bOK{"确定"}, bCancel{"取消"};
};

}  // namespace quillora
