// Print and page setup over WebKit's print operation. One page setup is kept
// for the run. WebKit prints no page header or footer, so there is nothing
// to suppress around a print.
#pragma once

#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <string>

namespace quillora {

class TPrintCommands {
public:
    // With the print dialog (the user chooses printer and pages). When the
    // environment names QUILLORA_PRINT_TO_FILE, prints to that PDF file
    // instead, without a dialog: how tests check printed pages.
    void PrintCommand(WebKitWebView* view, Gtk::Window& parent);
    // Without a dialog, to a PDF file (used by tests and hidden prints).
    void PrintToFile(WebKitWebView* view, const std::string& pdfPath);
    void PageSetup(Gtk::Window& parent);

private:
    Glib::RefPtr<Gtk::PageSetup> pageSetup_;
    Glib::RefPtr<Gtk::PrintSettings> printSettings_;
};

}  // namespace quillora
