#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/translation_applier.h"

#include <set>
#include <vector>

namespace quillora {

namespace {

Gtk::Widget* Find(const NamedControls& controls, const std::string& name) {
    const auto it = controls.find(name);
    return it == controls.end() ? nullptr : it->second;
}

// Sets the caption a control shows; false for a control that shows none
// (a separator keeps being a separator).
bool SetCaption(Gtk::Widget& widget, const std::string& text) {
    const std::string label = ToolkitMnemonic(text);
    if (dynamic_cast<Gtk::SeparatorMenuItem*>(&widget) || dynamic_cast<Gtk::SeparatorToolItem*>(&widget)) {
        return false;
    }
    if (auto* tool = dynamic_cast<Gtk::ToolButton*>(&widget)) {
        tool->set_label(label);
        tool->set_use_underline(true);
    } else if (auto* item = dynamic_cast<Gtk::MenuItem*>(&widget)) {
        item->set_label(label);
        item->set_use_underline(true);
    } else if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) {
        button->set_label(label);
        button->set_use_underline(true);
    } else if (auto* plain = dynamic_cast<Gtk::Label*>(&widget)) {
        plain->set_text_with_mnemonic(label);
    } else {
        return false;
    }
    return true;
}

// A hint: a tool bar button shows the hint of the button inside it, which a
// hint of the tool item itself would not replace.
void SetHint(Gtk::Widget& widget, const std::string& text) {
    if (auto* item = dynamic_cast<Gtk::ToolItem*>(&widget)) item->set_tooltip_text(text);
    else widget.set_tooltip_text(text);
}

// The name a screen reader gives the control.
void SetAccessibleName(Gtk::Widget& widget, const std::string& text) {
    if (auto accessible = widget.get_accessible()) accessible->set_name(text);
}

// A text of the window with a key of its own; the controls it reached.
std::vector<const Gtk::Widget*> ApplyWindowText(Gtk::Widget& widget, WindowTextUse use, const std::string& text) {
    switch (use) {
        case WindowTextUse::Caption:
            if (!SetCaption(widget, text)) return {};
            // A label names the field it stands for (its mnemonic takes the focus there).
            if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
                if (Gtk::Widget* field = label->get_mnemonic_widget()) {
                    SetAccessibleName(*field, CaptionWithoutMnemonic(text));
                    return {&widget, field};
                }
            }
            return {&widget};
        case WindowTextUse::Placeholder:
            if (auto* entry = dynamic_cast<Gtk::Entry*>(&widget)) entry->set_placeholder_text(text);
            SetAccessibleName(widget, text);
            return {&widget};
        case WindowTextUse::Name:
            SetAccessibleName(widget, text);
            return {&widget};
    }
    return {};
}

// The search-where list is a drop-down of texts: its entries are replaced
// in place, and the chosen one stays chosen.
void ReplaceSearchWhere(Gtk::ComboBoxText& combo, const TranslationPlan& plan) {
    const int active = combo.get_active_row_number();
    const int count = static_cast<int>(combo.get_model()->children().size());
    for (int i = 0; i < static_cast<int>(plan.searchWhere.size()) && i < count; ++i) {
        if (!plan.searchWhere[i]) continue;
        combo.remove_text(i);
        combo.insert(i, *plan.searchWhere[i]);
    }
    if (active >= 0) combo.set_active(active);
}

}  // namespace

void ApplyTranslationPlan(const TranslationPlan& plan, const NamedControls& controls, const TextsShown& shown) {
    std::set<const Gtk::Widget*> changed;
    for (const auto& [name, text] : plan.toolBar) {
        Gtk::Widget* widget = Find(controls, name);
        if (!widget) continue;
        SetCaption(*widget, text);
        SetHint(*widget, text);
        changed.insert(widget);
    }
    for (const auto& [name, text] : plan.menu) {
        if (Gtk::Widget* widget = Find(controls, name); widget && SetCaption(*widget, text)) changed.insert(widget);
    }
    // The pop-up menus follow the main menu whether or not it was translated.
    for (const auto& [main, popup] : kPopupMenuFollowers) {
        auto* from = dynamic_cast<Gtk::MenuItem*>(Find(controls, main));
        auto* to = dynamic_cast<Gtk::MenuItem*>(Find(controls, popup));
        if (!from || !to) continue;
        to->set_label(from->get_label());
        to->set_use_underline(from->get_use_underline());
        if (!changed.count(from)) continue;
        changed.insert(to);
        g_debug("pop-up item %s follows %s: \"%s\"", popup, main, to->get_label().c_str());
    }
    for (const auto& [name, text] : plan.searching) {
        Gtk::Widget* widget = Find(controls, name);
        if (!widget) continue;
        if (dynamic_cast<Gtk::CheckButton*>(widget)) {
            SetCaption(*widget, text);
        } else {
            SetHint(*widget, text);
            // A button that shows only its picture is read out by its hint.
            if (auto* button = dynamic_cast<Gtk::Button*>(widget); button && button->get_label().empty())
                SetAccessibleName(*widget, text);
        }
        changed.insert(widget);
    }
    if (auto* where = dynamic_cast<Gtk::ComboBoxText*>(Find(controls, "cbSearchWhere"))) {
        ReplaceSearchWhere(*where, plan);
    }
    for (const auto& [name, use, text] : plan.window) {
        if (Gtk::Widget* widget = Find(controls, name)) {
            for (const Gtk::Widget* reached : ApplyWindowText(*widget, use, text)) changed.insert(reached);
        }
    }

    if (plan.toolBar.empty() && plan.menu.empty() && plan.searching.empty() && plan.window.empty()) return;
    if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN)) return;
    // Which texts kept the window's own words: a translation meant to be
    // complete leaves none.
    std::string kept;
    for (const auto& text : KeptTexts(shown, controls, changed)) kept += (kept.empty() ? "" : ", ") + text;
    g_debug("translation applied to %zu controls; own texts kept: %s", changed.size(),
            kept.empty() ? "none" : kept.c_str());
}

TranslationPlan ApplyTranslation(const TranslationFile& file, const NamedControls& controls,
                                 const TextsShown& shown) {
    std::vector<std::string> names;
    for (const auto& [name, widget] : controls) names.push_back(name);
    TranslationPlan plan = PlanTranslation(file, names);
    ApplyTranslationPlan(plan, controls, shown);
    return plan;
}

}  // namespace quillora
