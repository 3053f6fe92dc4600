#pragma once

#include <QUrl>
#include <memory>

// The desktop's handler of addresses (the web browser, the mail program). Installable so that
// tests record what would have been opened instead of starting a browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Whether the desktop has something that opens the address.
    virtual bool canOpen(const QUrl& url) const = 0;
    // Hands the address on; whether the handler really showed it is not known and not asked.
    virtual void open(const QUrl& url) = 0;

    // The installed opener; the desktop's own one until something else is installed.
    static UrlOpener& instance();
    // Installs an opener; null reinstates the desktop's one.
    static void install(std::shared_ptr<UrlOpener> opener);

    // Opens a link with the installed opener; throws std::runtime_error "Could not launch
    // <href>" when nothing can open it.
    static void launchURL(const QUrl& href);
};

// Opens through QDesktopServices. It can open web and mail addresses when xdg-open, which
// QDesktopServices hands them to on this desktop, is on the PATH. Nothing finer is asked: which
// program xdg-open picks is the desktop's business.
class DesktopUrlOpener : public UrlOpener {
public:
    bool canOpen(const QUrl& url) const override;
    void open(const QUrl& url) override;
};
