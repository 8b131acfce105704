/*
 * Runs WebKit print operations for a view, keeping one page setup and the settings of the last
 * accepted print dialog for later prints. PageSetup edits the page setup against those settings,
 * and PrintToFile skips the dialog with fresh settings of its own.
 */
#include "viewer/gtk/print_commands.h"

#include <cstdlib>

namespace quillora {

void TPrintCommands::PrintCommand(WebKitWebView* view, Gtk::Window& parent) {
    // Tests print without the dialog, to the PDF file this names.
    if (const char* file = std::getenv("QUILLORA_PRINT_TO_FILE"); file && *file) {
        PrintToFile(view, file);
        return;
    }
    // A new operation for each call, unreffed at the end; the stored page setup and settings go in
    // first, so the dialog opens with the earlier choices.
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    if (pageSetup_) webkit_print_operation_set_page_setup(operation, pageSetup_->gobj());
    if (printSettings_) webkit_print_operation_set_print_settings(operation, printSettings_->gobj());
    if (webkit_print_operation_run_dialog(operation, parent.gobj()) == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        // Settings are kept only when the user chose Print; the true makes the wrapper take its
        // own reference to the operation's settings.
        printSettings_ = Glib::wrap(webkit_print_operation_get_print_settings(operation), true);
    }
    g_object_unref(operation);
}

void TPrintCommands::PrintToFile(WebKitWebView* view, const std::string& pdfPath) {
    WebKitPrintOperation* operation = webkit_print_operation_new(view);
    GtkPrintSettings* settings = gtk_print_settings_new();
    // GTK's file printer, given pdf as format and a file URI as output, writes the PDF without
    // asking.
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(pdfPath.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(operation, settings);
    if (pageSetup_) webkit_print_operation_set_page_setup(operation, pageSetup_->gobj());
    webkit_print_operation_print(operation);
    g_object_unref(settings);
    g_object_unref(operation);
}

void TPrintCommands::PageSetup(Gtk::Window& parent) {
    // The dialog needs settings, so empty ones are made on first use; with no page setup yet, a
    // default one is offered, and the dialog's result replaces the stored one.
    if (!printSettings_) printSettings_ = Gtk::PrintSettings::create();
    pageSetup_ = Gtk::run_page_setup_dialog(parent, pageSetup_ ? pageSetup_ : Gtk::PageSetup::create(), printSettings_);
}

}  // namespace quillora
