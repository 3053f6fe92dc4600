#pragma once

#include "widgets/footer_control.h"

enum class SupportedLocale;

// The footer's language menu. Choosing a language switches the texts (the local store renames
// the system default scheme by itself), remembers the choice for the window title of the next
// start and retitles the window.
// The open menu is the child "languageMenu"; its actions are "language.zh_CN" and "language.en".
class LanguageSwitcher : public FooterControl {
    Q_OBJECT

public:
    explicit LanguageSwitcher(QWidget* parent = nullptr);

    // What choosing an entry does.
    void choose(SupportedLocale locale);

private:
    void _openMenu();
};
