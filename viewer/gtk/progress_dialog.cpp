// Builds the progress window and moves it through its stages as the compile reports arrive.
// CountingStarted clears and shows it with Cancel; StoringStarted, FileStarting and FileStored
// fill in the target, current file, count and size; Finished swaps Cancel for OK, enables Test and
// shows the report. stage_ records the shown stage for Stage(), and Cancel, OK and closing the
// window all set it to "hidden" and stop the spinner.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/progress_dialog.h"

namespace quillora {

TfProgress::TfProgress(Gtk::Window& owner) {
    set_title("编译进程");
    set_name("TfProgress");
    set_transient_for(owner);
    set_keep_above(true);
    set_resizable(false);
    set_position(Gtk::WIN_POS_CENTER);
    set_default_size(420, -1);
    set_border_width(10);
    grid_.set_row_spacing(4);
    grid_.set_column_spacing(6);
    Row(0, "状态 - ", lStatus);
    Row(1, "目标 - ", lTarget);
    Row(2, "当前文件 -", lFileName);
    Row(3, "文件总数 -", lFileCount);
    Row(4, "可执行文件大小:-", lExeSize);
    lStatus.set_name("lStatus");
    auto css = Gtk::CssProvider::create();
    // The rule matches the name set just above and is added only to this label's style context.
    css->load_from_data("#lStatus { color: #c00000; }");
    lStatus.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    lFileName.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    lTarget.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    lFileName.set_width_chars(40);
    lFileName.set_max_width_chars(40);
    lWarning.set_line_wrap(true);
    lWarning.set_xalign(0);
    lReport.set_xalign(0);
    lReport.set_yalign(0);
    lReport.set_selectable(true);  // paths to copy into the options
    lReport.set_line_wrap(true);
    lReport.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    lReport.set_max_width_chars(90);
    lReport.set_name("lReport");
    // The report grows with its text up to 640 by 240 pixels, then scrolls down; it never scrolls
    // sideways, since the label wraps.
    reportScroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    reportScroller_.set_propagate_natural_height(true);
    reportScroller_.set_max_content_height(240);
    reportScroller_.set_max_content_width(640);
    reportScroller_.set_propagate_natural_width(true);
    reportScroller_.set_shadow_type(Gtk::SHADOW_IN);
    reportScroller_.add(lReport);
    Animate1.set_size_request(32, 32);
    top_.pack_start(Animate1, Gtk::PACK_SHRINK);
    top_.pack_start(grid_, Gtk::PACK_EXPAND_WIDGET);
    buttons_.set_layout(Gtk::BUTTONBOX_END);
    buttons_.set_spacing(6);
    buttons_.pack_start(bTest);
    buttons_.pack_start(bOK);
    buttons_.pack_start(bCancel);
    box_.pack_start(top_, Gtk::PACK_SHRINK);
    box_.pack_start(ProgressBar1, Gtk::PACK_SHRINK);
    box_.pack_start(lWarning, Gtk::PACK_SHRINK);
    box_.pack_start(reportScroller_, Gtk::PACK_EXPAND_WIDGET);
    box_.pack_start(buttons_, Gtk::PACK_SHRINK);
    add(box_);
    box_.show_all();
    // Hidden after show_all, which would otherwise show the empty report pane; Finished shows it
    // when there is text.
    reportScroller_.hide();
    bOK.set_can_default(true);
    bCancel.signal_clicked().connect([this] { Cancel(); });
    bOK.signal_clicked().connect([this] {
        // OK only hides the window; unlike Cancel it calls no callback.
        stage_ = "hidden";
        Animate1.stop();
        hide();
    });
    bTest.signal_clicked().connect([this] {
        if (onTest) onTest();
    });
}

void TfProgress::Row(int row, const char* caption, Gtk::Label& value) {
    auto* label = Gtk::make_managed<Gtk::Label>(caption);
    label->set_xalign(1);
    value.set_xalign(0);
    value.set_hexpand(true);
    grid_.attach(*label, 0, row);
    grid_.attach(value, 1, row);
}

void TfProgress::Cancel() {
    stage_ = "hidden";
    Animate1.stop();
    hide();
    // The callback runs after the window is hidden, so it already sees Stage() as "hidden".
    if (onCancel) onCancel();
}

bool TfProgress::on_delete_event(GdkEventAny*) {
    // Closing the window while the compile runs is Cancel; afterwards it is OK.
    if (bCancel.get_visible()) Cancel();
    else bOK.clicked();
    // Returning true stops the window from being destroyed; it is only hidden and can be shown
    // again for the next compile.
    return true;
}

std::string TfProgress::Stage() const { return stage_; }

void TfProgress::CountingStarted() {
    stage_ = "preparing";
    ProgressBar1.set_fraction(0);
    // Clears what a previous compile left; the warning label stays hidden until Warning adds text.
    for (auto* label : {&lFileName, &lTarget, &lExeSize, &lFileCount, &lWarning}) label->set_text("");
    lWarning.hide();
    lReport.set_text("");
    reportScroller_.hide();
    lStatus.set_text("Preparing...");
    bOK.hide();
    bCancel.show();
    // Test stays insensitive until Finished, as there is no new presentation to start yet.
    bTest.set_sensitive(false);
    Animate1.start();
    present();
    bCancel.grab_focus();  // Return stops the compile
    g_debug("compile preparing");
}

void TfProgress::StoringStarted(const std::string&, std::int32_t total) {
    stage_ = "compiling";
    lStatus.set_text("正在编译...");
    lTarget.set_text(target_);
    lFileCount.set_text("0");
    g_debug("compile storing %d files", total);
}

void TfProgress::FileStarting(const std::string& path, std::int32_t done, std::int32_t, int percent) {
    // The percent runs 0 to 100 and is scaled to the bar's fraction: 37 gives 0.37.
    ProgressBar1.set_fraction(percent / 100.0);
    lFileName.set_text(path);
    lFileCount.set_text(std::to_string(done));
}

void TfProgress::FileStored(const std::string&, std::uint64_t outputSize) {
    // Shown in whole KiB, rounded down: 1536 bytes give "1Kb", anything under 1024 gives "0Kb".
    lExeSize.set_text(std::to_string(outputSize / 1024) + "Kb");
}

void TfProgress::Warning(const std::string& text) {
    g_debug("compile warning: %s", text.c_str());
    const std::string shown = lWarning.get_text();
    // Warnings pile up one per line; the first one fills the empty label.
    lWarning.set_text(shown.empty() ? text : shown + "\n" + text);
    lWarning.show();
}

void TfProgress::Finished(const CompileResult& result) {
    stage_ = "done";
    Animate1.stop();
    lFileName.set_text("");
    lStatus.set_text("完成");
    lExeSize.set_text(std::to_string(result.outputSize / 1024) + "Kb");
    ProgressBar1.set_fraction(1.0);
    bCancel.hide();
    bOK.show();
    bOK.grab_default();
    bOK.grab_focus();
    bTest.set_sensitive(true);
    std::string report;
    // An additional folder may hold many thousands of files; a label of that
    // many lines would hold up the window, so the rest are counted.
    constexpr std::size_t kOutsideLinesShown = 500;
    for (std::size_t i = 0; i < result.outsideLines.size() && i < kOutsideLinesShown; ++i) {
        report += (report.empty() ? "" : "\n") + result.outsideLines[i];
        g_debug("compile outside: %s", result.outsideLines[i].c_str());
    }
    // For example 1200 outside lines show the first 500, then a line saying "... and 700 more
    // files".
    if (result.outsideLines.size() > kOutsideLinesShown)
        report += "\n... and " + std::to_string(result.outsideLines.size() - kOutsideLinesShown) +
                  " more files stored from outside the site folder (quillora --compile lists them all)";
    // The lines for what the pages miss follow the outside lines, with no limit on their number.
    for (const std::string& line : result.referenceLines) {
        report += (report.empty() ? "" : "\n") + line;
        g_debug("compile report: %s", line.c_str());
    }
    lReport.set_text(report);
    // The pane appears only when at least one of the two lists had lines.
    reportScroller_.set_visible(!report.empty());
    g_debug("compile done: %s, %zu files", result.outputPath.c_str(), result.entries.size());
}

}  // namespace quillora
