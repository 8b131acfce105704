// Builds the modal compile options dialog and moves the options between the store, a name-keyed
// value table and the widgets. The constructor creates every field through Page, Group, Check,
// Radio, Edit and FileRow, which record each widget under its name in checks_, radios_, edits_ and
// named_. Those names are the keys of values_: PushValues copies the table into the widgets and
// PullValues copies it back. ShowFor loads the table for one page, pushes it and then loops on
// run() until the author cancels or a checked set of values is saved. The pushing_ flag keeps the
// toggle handlers quiet while values are being pushed.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/options_dialog.h"

#include "archive/io/path_parts.h"
#include "compiler/executable_copy.h"
#include "compiler/options_rules.h"
#include "feedback/files/data_file.h"
#include "model/options_record.h"
#include "model/url_utils.h"
#include "viewer/gtk/file_chooser.h"
#include "viewer/gtk/pictures.h"

namespace quillora {

namespace {

// Shown only when the author turns the embed box on; PushValues sets it with pushing_ raised, so
// loading stored options never shows it.
constexpr const char* kWeftMessage =
    "You must use Microsoft WEFT to generate embeddable fonts if you select this option, otherwise you will get "
    "\"Cannot Download\" messages when you run your presentation. If unsure don't check this option. Consult the "
    "documentation.";

// A field is read out by the caption that stands for it; a label beside it
// is linked to it as well.
void NameField(Gtk::Widget& field, Glib::ustring caption, Gtk::Label* label = nullptr) {
    // The label also becomes the field's mnemonic target, so its access key moves the focus into
    // the field.
    if (label) label->set_mnemonic_widget(field);
    while (!caption.empty() && caption[caption.size() - 1] == ' ') caption.erase(caption.size() - 1);
    field.get_accessible()->set_name(caption);
}

// A field alone in its group goes by the group's caption.
void NameByGroup(Gtk::Widget& field, Gtk::Box& group) {
    // Group packs its box straight into a frame, so the parent is that frame; a box with any other
    // parent leaves the field unnamed.
    if (auto* frame = dynamic_cast<Gtk::Frame*>(group.get_parent()))
        NameField(field, frame->get_label(), dynamic_cast<Gtk::Label*>(frame->get_label_widget()));
}

// The label is managed, so the container it is packed into owns it and frees it.
Gtk::Label& Caption(const char* text) { return *Gtk::make_managed<Gtk::Label>(text); }

// Modal: run() returns only once the OK button or the close box ends the dialog.
void Message(Gtk::Window& owner, const std::string& text, Gtk::MessageType type) {
    Gtk::MessageDialog dialog(owner, text, false, type, Gtk::BUTTONS_OK, true);
    dialog.set_title("Quillora");
    dialog.run();
}

}  // namespace

// Modal to the owner. values_ starts from InitialDialogValues, and the pages are added in the
// order of OptionsTabs, whose captions tabs[0] to tabs[5] label them.
TfOptions::TfOptions(Gtk::Window& owner) : Gtk::Dialog("编译选项", owner, true) {
    set_name("TfOptions");
    set_resizable(false);
    set_position(Gtk::WIN_POS_CENTER);
    set_default_size(438, 453);
    values_ = InitialDialogValues();
    get_content_area()->pack_start(tabs_, Gtk::PACK_EXPAND_WIDGET);
    const auto& tabs = OptionsTabs();

    // 常规
    auto& general = Page(tabs[0].caption);
    // Only this browse is a save chooser, and Browse adds the all-files filter for save choosers
    // only.
    FileRow(Group(general, "输出可执行文件"), "ebOutputFile", "bOutputBrowse", "bOutputClear", [this] {
        // A presentation on Linux has no extension: all files are offered too.
        Browse("ebOutputFile", "输出可执行文件名", true, "Executable File", {"*.exe", "*.EXE"}, "");
    });

    // 功能性
    auto& function = Page(tabs[1].caption);
    auto& features = Group(function, "功能");
    // Each name becomes a key of checks_ and named_, and through PushValues and PullValues a key
    // of values_.
    for (const auto& [name, caption] :
         {std::pair{"cbCopy", "复制许可"}, {"cbPrint", "打印许可"}, {"cbContext", "上下文菜单许可"},
          {"cbViewSource", "查看源文件许可"}, {"cbHistory", "历史记录许可"}, {"cbFavorites", "启用收藏夹许可"},
          {"cbSearch", "搜索许可"}, {"cbUserHelp", "用户帮助许可"}})
        Check(features, name, caption);
    auto& search = Group(function, "搜索");
    Check(search, "cbOptimizeSearching", "优化搜索");
    auto* frameRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto& frameLabel = Caption("默认目标框架");
    frameRow->pack_start(frameLabel, Gtk::PACK_SHRINK);
    frameRow->pack_start(Edit("ebTargetFrame"), Gtk::PACK_EXPAND_WIDGET);
    // The edit's accessible name is the label's text, and the label's access key focuses the edit.
    NameField(*edits_["ebTargetFrame"], frameLabel.get_text(), &frameLabel);
    search.pack_start(*frameRow, Gtk::PACK_SHRINK);
    Check(search, "cbSortSearch", "排序搜索结果");
    // The index makes the first search of a large manual read only the pages
    // that may hold the term; it adds about a tenth to the presentation.
    Check(search, "cbSearchIndex", "保存全文搜索索引")
        .set_tooltip_text("首次搜索只读取可能含有搜索词的页面；演示文稿约增大十分之一");
    Check(Group(function, "外部位置"), "cbExternalAccess", "允许外部位置");
    auto& helpSpec = Group(function, "帮助文件规格");
    Check(helpSpec, "cbStandardHelp", "标准的可用帮助文件");
    auto* helpRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto& helpLabel = Caption("帮助文件名");
    helpRow->pack_start(helpLabel, Gtk::PACK_SHRINK);
    helpRow->pack_start(Edit("ebHelpFile"), Gtk::PACK_EXPAND_WIDGET);
    NameField(*edits_["ebHelpFile"], helpLabel.get_text(), &helpLabel);
    helpSpec.pack_start(*helpRow, Gtk::PACK_SHRINK);
    // A check that is pushed rather than clicked changes nothing here, because pushing_ is raised
    // during PushValues.
    Check(Group(function, "嵌入字体"), "cbEmbed", "启用嵌入字体").signal_toggled().connect([this] {
        if (!pushing_ && checks_["cbEmbed"]->get_active()) Message(*this, kWeftMessage, Gtk::MESSAGE_INFO);
    });

    // 外观
    auto& appearance = Page(tabs[2].caption);
    auto& window = Group(appearance, "窗口设置");
    for (const auto& [name, caption] : {std::pair{"rbNormal", "Windows 默认"}, {"rbMax", "最大化"},
                                        {"rbClean", "Kiosk 模式"}, {"rbStartAt", "指定开始的大小:-"},
                                        {"rbFix", "指定固定大小:-"}})
        Radio(window, name, caption).signal_toggled().connect([this] { ApplyDependentStates(); });
    auto* sizeRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto* st1 = Gtk::make_managed<Gtk::Label>("宽度");
    auto* st2 = Gtk::make_managed<Gtk::Label>("高度");
    // Kept in named_ so that ApplyDependentStates can grey the two captions along with the size
    // fields.
    named_["St1"] = st1;
    named_["St2"] = st2;
    sizeRow->pack_start(*st1, Gtk::PACK_SHRINK);
    sizeRow->pack_start(Edit("Wide"), Gtk::PACK_SHRINK);
    sizeRow->pack_start(*st2, Gtk::PACK_SHRINK);
    sizeRow->pack_start(Edit("High"), Gtk::PACK_SHRINK);
    edits_["Wide"]->set_width_chars(6);
    edits_["High"]->set_width_chars(6);
    NameField(*edits_["Wide"], st1->get_text(), st1);
    NameField(*edits_["High"], st2->get_text(), st2);
    window.pack_start(*sizeRow, Gtk::PACK_SHRINK);
    auto& bars = Group(appearance, "现有的用户界面基础");
    for (const auto& [name, caption] : {std::pair{"cbAdBar", "地址栏"}, {"cbCoolBar", "酷栏"},
                                        {"cbToolbarText", "工具栏标签"}, {"cbStatusBar", "状态栏"},
                                        {"cbMenu", "菜单"}, {"cbVscroll", "滚动条"}})
        Check(bars, name, caption);
    // Only clearing the tool bar clears the address bar; ticking the tool bar again leaves the
    // address bar as it is.
    checks_["cbCoolBar"]->signal_toggled().connect([this] {
        // The address bar lives in the tool bar.
        if (!pushing_ && !checks_["cbCoolBar"]->get_active()) checks_["cbAdBar"]->set_active(false);
    });
    FileRow(Group(appearance, "界面转换文件"), "ebTranslationFile", "bBrowseXlate", "bClearXlate", [this] {
        Browse("ebTranslationFile", "选择翻译的文件", false, "Translation File (*.qlx)", {"*.qlx", "*.QLX"}, "");
    });

    // 杂项
    auto& branding = Page(tabs[3].caption);
    FileRow(Group(branding, "徽标 (45 像素高 - 必须包括在编译的目录)"), "ebLogo", "bBrowseLogo", "bClearLogo",
            [this] { Browse("ebLogo", "选择徽标图形", false, "Bitmaps", {"*.bmp", "*.BMP"}, ""); });
    auto& iconGroup = Group(branding, "图标 (16 色 32*32 像素, 不必须在编译的目录)");
    IconImage.set_size_request(32, 32);
    iconGroup.pack_start(IconImage, Gtk::PACK_SHRINK);
    FileRow(iconGroup, "ebIcon", "bBrowseIcon", "bClearIcon", [this] {
        Browse("ebIcon", "选择图标", false, "Icon Files", {"*.ico", "*.ICO"}, "");
        LoadIconPreview();
    });
    // Connected after FileRow's own clear handler, so it runs once the text is already empty and
    // the preview falls back to the executable's icon.
    static_cast<Gtk::Button*>(named_["bClearIcon"])->signal_clicked().connect([this] { LoadIconPreview(); });
    auto& splash = Group(branding, "飞溅屏幕 (必须包括在编译的目录)");
    FileRow(splash, "ebSplashScreen", "bSplashBrowse", "bSplashClear",
            [this] { Browse("ebSplashScreen", "选择飞溅屏幕图像", false, "Bitmaps", {"*.bmp", "*.BMP"}, ""); });
    auto* secsRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    secsRow->pack_start(Edit("ebSecs"), Gtk::PACK_SHRINK);
    edits_["ebSecs"]->set_width_chars(4);
    auto& secsLabel = Caption("秒");
    secsRow->pack_start(secsLabel, Gtk::PACK_SHRINK);
    NameField(*edits_["ebSecs"], secsLabel.get_text(), &secsLabel);
    splash.pack_start(*secsRow, Gtk::PACK_SHRINK);

    // 反馈
    auto& feedback = Page(tabs[4].caption);
    auto& smtp = Group(feedback, "反馈的 SMTP 服务器 ");
    smtp.pack_start(Edit("ebSMTPServer"), Gtk::PACK_SHRINK);
    // The SMTP edit has no label of its own, so it takes the frame's caption, with the trailing
    // space trimmed.
    NameByGroup(*edits_["ebSMTPServer"], smtp);
    smtp.pack_start(*Gtk::make_managed<Gtk::Label>("(只支持 SMTP, 不支持 MAPI. 请看文件.)"), Gtk::PACK_SHRINK);
    auto& sender = Group(feedback, "发信人地址");
    sender.pack_start(Edit("ebEmailFrom"), Gtk::PACK_SHRINK);
    NameByGroup(*edits_["ebEmailFrom"], sender);
    Check(Group(feedback, "SMTP/MAPI 反馈样式"), "cbInlineEmail", "使用邮件的在线数据胜于附件。");
    auto& cipher = Group(feedback, "反馈加密");
    Check(cipher, "cbEncryptFeedback", "解密通过网络/邮件/文件返回的数据").signal_toggled().connect([this] {
        ApplyDependentStates();
    });
    auto* keyLabel = Gtk::make_managed<Gtk::Label>("密钥 (超过 56 个字符)", Gtk::ALIGN_START);
    cipher.pack_start(*keyLabel, Gtk::PACK_SHRINK);
    cipher.pack_start(Edit("ebEncryptionKey"), Gtk::PACK_SHRINK);
    NameField(*edits_["ebEncryptionKey"], keyLabel->get_text(), keyLabel);
    // The entry refuses typing beyond kEncryptionKeyLimit characters. PullValues still passes the
    // key through LimitEncryptionKey.
    edits_["ebEncryptionKey"]->set_max_length(static_cast<int>(kEncryptionKeyLimit));
    auto* decryptRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto* decrypt = Gtk::make_managed<Gtk::Button>("解密(_D)", true);
    decrypt->set_name("Button1");
    // The key is read when the button is pressed, so files are deciphered with the text the field
    // holds at that moment, saved or not.
    decrypt->signal_clicked().connect([this] { DecryptTool(); });
    named_["Button1"] = decrypt;
    decryptRow->pack_start(*decrypt, Gtk::PACK_SHRINK);
    decryptRow->pack_start(*Gtk::make_managed<Gtk::Label>("使用这个按钮解密返回的数据。"), Gtk::PACK_SHRINK);
    cipher.pack_start(*decryptRow, Gtk::PACK_SHRINK);

    // 目录
    auto& folders = Page(tabs[5].caption);
    for (const char* text : {"Quillora 自动包括目录里的主页和子目录的主页。",
                             "使用下面的[添加目录按钮] 包含另外的目录 (和它们的子目录) 。"}) {
        auto* label = Gtk::make_managed<Gtk::Label>(text, Gtk::ALIGN_START);
        label->set_line_wrap(true);
        folders.pack_start(*label, Gtk::PACK_SHRINK);
    }
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_shadow_type(Gtk::SHADOW_IN);
    scroller->add(DirList);
    DirList.set_name("DirList");
    NameField(DirList, "另外的目录");
    folders.pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    auto* dirButtons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto* add = Gtk::make_managed<Gtk::Button>("添加");
    auto* del = Gtk::make_managed<Gtk::Button>("删除");
    named_["bAddDir"] = add;
    named_["bDelDir"] = del;
    dirButtons->pack_start(*add, Gtk::PACK_SHRINK);
    dirButtons->pack_start(*del, Gtk::PACK_SHRINK);
    folders.pack_start(*dirButtons, Gtk::PACK_SHRINK);
    add->signal_clicked().connect([this] { AddDir(); });
    del->signal_clicked().connect([this] { DeleteDir(); });
    // The row is null when the selection is cleared, which greys the delete button.
    DirList.signal_row_selected().connect([this](Gtk::ListBoxRow* row) { named_["bDelDir"]->set_sensitive(row); });
    // Never shown: it carries the list's lines for saving.
    Edit("ebHiddenDirs");

    // OK is the default response, and every entry activates the default (see below), so Return in
    // any field counts as OK.
    okButton_ = add_button("确定", Gtk::RESPONSE_OK);
    okButton_->set_name("OKBtn");
    add_button("取消", Gtk::RESPONSE_CANCEL)->set_name("CancelBtn");
    set_default_response(Gtk::RESPONSE_OK);
    // The Help button does not end the dialog: the main window shows the
    // tab's page behind it.
    bHelp.set_name("bHelp");
    bHelp.set_focus_on_click(false);  // Return still means OK after a look at the help
    // Help goes into the button row only when the action area is a ButtonBox; otherwise it is
    // never packed.
    if (auto* area = dynamic_cast<Gtk::ButtonBox*>(get_action_area())) area->pack_start(bHelp, Gtk::PACK_SHRINK);
    bHelp.signal_clicked().connect([this] {
        // The tab is taken at the click, and the handler runs from idle, after the click handler
        // has returned, with that tab's index.
        const int tab = tabs_.get_current_page();
        Glib::signal_idle().connect_once([this, tab] {
            if (onHelp) onHelp(tab);
        });
    });
    // Every edit exists by now, including the hidden ebHiddenDirs, so all of them activate the
    // default response.
    for (auto& [name, entry] : edits_) entry->set_activates_default(true);
    // show_all covers only the content area. bHelp lives in the action area and is shown on its
    // own, while the hidden-dirs edit stays unshown because it was never packed.
    get_content_area()->show_all();
    bHelp.show();
}

Gtk::Box& TfOptions::Page(const char* caption) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    box->set_border_width(8);
    // The caption is parsed for mnemonics, so an underscore in it marks the tab's access key.
    tabs_.append_page(*box, caption, true);
    return *box;
}

// Returns the inner box, not the frame; NameByGroup depends on this box having the frame as its
// parent.
Gtk::Box& TfOptions::Group(Gtk::Box& page, const std::string& caption) {
    auto* frame = Gtk::make_managed<Gtk::Frame>(caption);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    box->set_border_width(4);
    frame->add(*box);
    page.pack_start(*frame, Gtk::PACK_SHRINK);
    return *box;
}

Gtk::CheckButton& TfOptions::Check(Gtk::Box& box, const char* name, const char* caption) {
    auto* check = Gtk::make_managed<Gtk::CheckButton>(caption);
    check->set_name(name);
    box.pack_start(*check, Gtk::PACK_SHRINK);
    // A second widget under the same name would replace the first in both maps.
    checks_[name] = check;
    named_[name] = check;
    return *check;
}

Gtk::RadioButton& TfOptions::Radio(Gtk::Box& box, const char* name, const char* caption) {
    // Every radio joins windowGroup_, so GTK keeps exactly one of them active.
    auto* radio = Gtk::make_managed<Gtk::RadioButton>(windowGroup_, caption);
    radio->set_name(name);
    box.pack_start(*radio, Gtk::PACK_SHRINK);
    radios_[name] = radio;
    named_[name] = radio;
    return *radio;
}

// The entry is created but not packed; the caller places it, or leaves it unshown, as with
// ebHiddenDirs.
Gtk::Entry& TfOptions::Edit(const char* name) {
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_name(name);
    edits_[name] = entry;
    named_[name] = entry;
    return *entry;
}

Gtk::Box& TfOptions::FileRow(Gtk::Box& box, const char* edit, const char* browse, const char* clear,
                             std::function<void()> onBrowse) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    row->pack_start(Edit(edit), Gtk::PACK_EXPAND_WIDGET);
    NameByGroup(*edits_[edit], box);
    auto* b = Gtk::make_managed<Gtk::Button>("浏览");
    auto* c = Gtk::make_managed<Gtk::Button>("清除");
    b->set_name(browse);
    c->set_name(clear);
    named_[browse] = b;
    named_[clear] = c;
    row->pack_start(*b, Gtk::PACK_SHRINK);
    row->pack_start(*c, Gtk::PACK_SHRINK);
    b->signal_clicked().connect(std::move(onBrowse));
    // Clearing only empties the text; any preview depends on handlers connected afterwards, such
    // as the icon's.
    c->signal_clicked().connect([this, edit] { edits_[edit]->set_text(""); });
    box.pack_start(*row, Gtk::PACK_SHRINK);
    return *row;
}

void TfOptions::Browse(const char* edit, const char* title, bool save, const char* filterName,
                       std::vector<std::string> patterns, const std::string& initialName) {
    FileChoice choice;
    choice.action = save ? Gtk::FILE_CHOOSER_ACTION_SAVE : Gtk::FILE_CHOOSER_ACTION_OPEN;
    choice.title = title;
    choice.filterName = filterName;
    choice.patterns = std::move(patterns);
    choice.allFilesFilter = save;
    const std::string current = edits_[edit]->get_text();
    // An existing path opens the chooser in its folder, without a trailing separator, with the
    // file name filled in; an empty field only proposes initialName.
    if (!current.empty()) {
        choice.folder = RemoveTrailingSeparator(FolderPart(current));
        choice.currentName = FileNamePart(current);
    } else {
        choice.currentName = initialName;
    }
    // A cancelled chooser leaves the field unchanged.
    if (auto chosen = ChooseFile(*this, choice)) edits_[edit]->set_text(*chosen);
}

// Static, so that it can be passed to CheckDialogValues as a plain function pointer. A GLib error
// while loading counts as unreadable; other exceptions pass to the caller.
bool TfOptions::PictureReadable(const std::string& path) {
    try {
        return static_cast<bool>(Gdk::Pixbuf::create_from_file(path));
    } catch (const Glib::Error&) {
        return false;
    }
}

void TfOptions::LoadIconPreview() {
    const std::string icon = edits_["ebIcon"]->get_text();
    // With no icon chosen the preview shows the executable's own icon; if that cannot be had, the
    // image is cleared and no message appears.
    if (icon.empty()) {
        // The icon the presentation gets without one: the program's own.
        Glib::RefPtr<Gdk::Pixbuf> pixbuf;
        try {
            if (auto bytes = IconOfExecutable()) pixbuf = PixbufFromBytes(*bytes);
        } catch (const std::exception&) {
        }
        if (pixbuf) IconImage.set(pixbuf);
        else IconImage.clear();
        return;
    }
    try {
        // The chosen file is scaled to fit 32 by 32 while keeping its aspect ratio. On failure the
        // message appears and the previous preview stays.
        IconImage.set(Gdk::Pixbuf::create_from_file(icon, 32, 32, true));
    } catch (const Glib::Error&) {
        Message(*this, "不能访问演示文稿的图标", Gtk::MESSAGE_ERROR);
    }
}

// Deciphers received feedback files with the key the field holds now.
void TfOptions::DecryptTool() {
    Gtk::FileChooserDialog dialog(*this, "解密已加密的 Quillora 数据", Gtk::FILE_CHOOSER_ACTION_OPEN);
    dialog.add_button("取消", Gtk::RESPONSE_CANCEL);
    dialog.add_button("打开", Gtk::RESPONSE_OK);
    // Several files can be chosen and deciphered in one pass, and one message reports on all of
    // them.
    dialog.set_select_multiple(true);
    auto filter = Gtk::FileFilter::create();
    filter->set_name("Quillora Encrypted Data");
    filter->add_pattern("*.qle");
    filter->add_pattern("*.QLE");
    dialog.add_filter(filter);
    if (dialog.run() != Gtk::RESPONSE_OK) return;
    std::vector<std::string> files;
    for (const auto& f : dialog.get_filenames()) files.push_back(f);
    // The chooser is hidden before the result message, so it does not remain open behind it.
    dialog.hide();
    try {
        Message(*this, DecryptFeedbackFiles(files, std::string(edits_["ebEncryptionKey"]->get_text())),
                Gtk::MESSAGE_INFO);
    } catch (const std::exception& e) {
        Message(*this, e.what(), Gtk::MESSAGE_ERROR);
    }
}

// Only the value table changes; the widgets follow at the next PushValues.
void TfOptions::ResetDefaults() { ResetToDefaults(values_); }

void TfOptions::PushValues() {
    // Raised for the whole copy, so handlers that check pushing_ ignore the changes made here.
    pushing_ = true;
    for (auto& [name, entry] : edits_) entry->set_text(values_[name]);
    for (auto& [name, check] : checks_) {
        // A grayed value shows an inconsistent box, which is also set inactive because only the
        // checked value activates it.
        check->set_inconsistent(values_[name] == kCheckBoxGrayed);
        check->set_active(values_[name] == kCheckBoxChecked);
    }
    for (auto& [name, radio] : radios_)
        if (values_[name] == kRadioSelected) radio->set_active(true);
    // The folder list is rebuilt from the hidden-dirs text that the edits loop has just copied.
    dirList_ = DirListFromHiddenDirs(values_["ebHiddenDirs"]);
    FillDirList();
    pushing_ = false;
}

void TfOptions::PullValues() {
    // Every edit is copied, ebHiddenDirs included; that entry is overwritten below from the folder
    // list.
    for (auto& [name, entry] : edits_) values_[name] = entry->get_text();
    for (auto& [name, check] : checks_) {
        // A grayed box the author never touched stays grayed.
        if (check->get_inconsistent()) values_[name] = kCheckBoxGrayed;
        else values_[name] = check->get_active() ? kCheckBoxChecked : kCheckBoxUnchecked;
    }
    // One selected value per radio, because the group allows only one active radio.
    for (auto& [name, radio] : radios_) values_[name] = radio->get_active() ? kRadioSelected : kRadioNotSelected;
    values_["ebEncryptionKey"] = LimitEncryptionKey(values_["ebEncryptionKey"]);
    // The folder list, not the hidden entry's text, is what gets saved.
    values_["ebHiddenDirs"] = HiddenDirsFromDirList(dirList_);
}

void TfOptions::ApplyDependentStates() {
    // A table holding only the three keys the enable rules read, taken from the widgets as they
    // are now rather than from values_.
    DialogValues now;
    now["cbEncryptFeedback"] = checks_["cbEncryptFeedback"]->get_active() ? kCheckBoxChecked : kCheckBoxUnchecked;
    for (const char* r : {"rbFix", "rbStartAt"})
        now[r] = radios_[r]->get_active() ? kRadioSelected : kRadioNotSelected;
    edits_["ebEncryptionKey"]->set_sensitive(EncryptionKeyEnabled(now));
    const bool sized = SizeFieldsEnabled(now);
    // Each of the four names is registered in named_ by the constructor.
    for (const char* name : {"Wide", "High", "St1", "St2"}) named_[name]->set_sensitive(sized);
}

void TfOptions::FillDirList() {
    // Destroying each row removes it from the list before the rows are refilled from dirList_.
    for (auto* child : DirList.get_children()) gtk_widget_destroy(child->gobj());
    for (const auto& folder : dirList_) {
        auto* label = Gtk::make_managed<Gtk::Label>(folder, Gtk::ALIGN_START);
        DirList.append(*label);
    }
    DirList.show_all();
    // The rows have just been rebuilt, so the delete button follows whatever row is selected after
    // the refill.
    named_["bDelDir"]->set_sensitive(DirList.get_selected_row() != nullptr);
}

void TfOptions::AddDir() {
    Gtk::FileChooserDialog dialog(*this, "另外的目录包含在编译中。", Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
    dialog.add_button("取消", Gtk::RESPONSE_CANCEL);
    dialog.add_button("确定", Gtk::RESPONSE_OK);
    dialog.set_local_only(true);
    // The chooser reopens in the last folder chosen, as long as that folder still exists.
    if (!lastFolder_.empty() && Glib::file_test(lastFolder_, Glib::FILE_TEST_IS_DIR)) dialog.set_filename(lastFolder_);
    if (dialog.run() != Gtk::RESPONSE_OK) return;
    lastFolder_ = dialog.get_filename();
    // The list is redrawn only when AddDirectory reports that it changed dirList_.
    if (AddDirectory(dirList_, lastFolder_)) FillDirList();
}

void TfOptions::DeleteDir() {
    auto* row = DirList.get_selected_row();
    if (!row) return;
    const int index = row->get_index();
    // Rows are laid out in dirList_ order, so the row index picks the entry; an index out of range
    // erases nothing but still redraws.
    if (index >= 0 && static_cast<std::size_t>(index) < dirList_.size())
        dirList_.erase(dirList_.begin() + index);
    FillDirList();
}

// Returns true only after a save succeeds; cancelling or closing returns false with nothing
// written.
bool TfOptions::ShowFor(RegistryStore& store, const std::string& pagePath) {
    ReloadOptions(store, pagePath, values_);
    PushValues();
    LoadIconPreview();
    ApplyDependentStates();
    tabs_.set_current_page(0);
    // After the folder list is filled, no row is selected, so delete starts greyed.
    named_["bDelDir"]->set_sensitive(false);
    g_debug("options dialog shown for %s", pagePath.c_str());
    okButton_->grab_focus();
    // Each pass re-enters run() with the author's edits still in the widgets; only a cancel or a
    // successful save leaves the loop.
    for (;;) {
        const int response = run();
        if (response != Gtk::RESPONSE_OK) {
            hide();
            return false;
        }
        PullValues();
        // Every problem is gathered, the key check included, and all are listed in one message,
        // one per line.
        auto problems = CheckDialogValues(values_, &TfOptions::PictureReadable);
        if (auto key = CheckEncryptionKey(values_)) problems.push_back(*key);
        if (!problems.empty()) {
            std::string text;
            for (const auto& p : problems) text += p.Message() + "\n";
            g_debug("options refused: %s", text.c_str());
            Message(*this, text, Gtk::MESSAGE_ERROR);
            continue;  // nothing written; the author corrects the field
        }
        try {
            SaveOptions(store, pagePath, values_);
        } catch (const std::exception& e) {
            // Nothing was written: the dialog stays, with the author's edits,
            // so that OK can be tried again once the store takes writes.
            const std::string message = OptionsSaveFailedMessage();
            g_debug("options not saved for %s: %s (%s)", pagePath.c_str(), message.c_str(), e.what());
            Message(*this, message, Gtk::MESSAGE_ERROR);
            continue;
        }
        hide();
        g_debug("options saved for %s", pagePath.c_str());
        return true;
    }
}

}  // namespace quillora
