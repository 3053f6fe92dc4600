#include "widgets/scheme_info_box.h"

#include "models/configs.h"
#include "models/content_layout.h"
#include "models/holders.h"
#include "models/local_schemes.h"
#include "models/scheme.h"
#include "models/scheme_actions.h"
#include "models/scheme_list_refresh_key.h"
#include "models/scheme_selection.h"
#include "models/settings.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "widgets/change_note_dialog.h"
#include "widgets/character_counter.h"
#include "widgets/dde_button.h"
#include "widgets/dde_markdown_field.h"
#include "widgets/dde_text_field.h"
#include "widgets/scheme_list_panel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The one slot behind install() and installed(). It starts as an empty function, which callers
// must test for before calling; being local to the function, it exists as soon as anyone asks for
// it, whatever the order of static initialisation.
SchemeUploader::Upload& installedUpload() {
    static SchemeUploader::Upload upload;
    return upload;
}

SchemeUploader::Lookup& installedLookup() {
    static SchemeUploader::Lookup lookup;
    return lookup;
}

// Why an upload failed, in the user's language where a text says it, else in the market's own
// words; nothing when the market said nothing.
std::optional<QString> failureReason(const SchemeUploader::Answer& answer) {
    using swipeloom_api::SchemeLimits;
    using swipeloom_api::UploadRefusal;
    switch (answer.refusal) {
    case UploadRefusal::nameLength:
        return Localization::text(u"info.upload.name_length"_s,
                                  {{u"max"_s, QString::number(SchemeLimits::maxNameLength)}});
    case UploadRefusal::descriptionLength:
        return Localization::text(
            u"info.upload.description_length"_s,
            {{u"max"_s, QString::number(SchemeLimits::maxDescriptionLength)}});
    case UploadRefusal::ownedByOther:
        return Localization::text(u"info.upload.owned_by_other"_s);
    case UploadRefusal::hidden:
        return Localization::text(u"info.upload.hidden"_s);
    case UploadRefusal::signedOut:
        return Localization::text(u"info.upload.signed_out"_s);
    case UploadRefusal::tooLarge:
        return Localization::text(u"info.upload.too_large"_s);
    case UploadRefusal::busy:
        return Localization::text(u"info.upload.busy"_s);
    case UploadRefusal::accountFull:
        return Localization::text(u"info.account_quota.full"_s);
    case UploadRefusal::none:
    case UploadRefusal::other:
        break;
    }
    if (answer.message.isEmpty()) {
        return std::nullopt;
    }
    return answer.message;
}

QString textOf(const char16_t* key) {
    return Localization::text(QString::fromUtf16(key));
}

// The divider between the name and the description rows.
class Divider : public QWidget {
public:
    // The colour is looked up at each paint, so a repaint is enough to take on another theme.
    explicit Divider(QWidget* parent)
        : QWidget(parent) {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ContextExtension::t(this).divider);
    }
};

} // namespace

void SchemeUploader::install(Upload upload, Lookup lookup) {
    installedUpload() = std::move(upload);
    ::installedLookup() = std::move(lookup);
}

const SchemeUploader::Upload& SchemeUploader::installed() {
    return installedUpload();
}

const SchemeUploader::Lookup& SchemeUploader::installedLookup() {
    return ::installedLookup();
}

SchemeInfoBox::SchemeInfoBox(const Holders& holders, QWidget* parent)
    : QWidget(parent)
    , m_holders(holders) {
    setObjectName(u"schemeInfoBox"_s);
    const Scheme& scheme = holders.scheme.value();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(8);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    m_nameLabel = new QLabel(this);
    m_nameLabel->setObjectName(u"schemeNameLabel"_s);
    m_name = new DTextField(
        scheme.name, scheme.readOnly(),
        [this](const QString& text) { return _handleNameComplete(text); }, &holders.settings, this);
    m_name->setObjectName(u"schemeName"_s);
    // The market's limits hold where the user types.
    m_name->setCharacterLimit(swipeloom_api::SchemeLimits::maxNameLength);
    m_nameCounter = new CharacterCounter(swipeloom_api::SchemeLimits::maxNameLength, this);
    m_nameCounter->setObjectName(u"schemeNameCounter"_s);
    m_nameCounter->setCount(CharacterCounter::characters(m_name->text()));
    // The field's text, not the signal's: a text cut to the limit is told of before the
    // longer one it was cut from.
    connect(m_name, &QLineEdit::textChanged, m_nameCounter,
            [this] { m_nameCounter->setCount(CharacterCounter::characters(m_name->text())); });
    m_nameLabel->setBuddy(m_name);
    m_upload = DButton::upload(
        !scheme.readOnly(), [this] { _handleUpload(); }, this);
    nameRow->addWidget(m_nameLabel);
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(m_nameCounter);
    nameRow->addWidget(m_upload);
    column->addLayout(nameRow);

    m_divider = new Divider(this);
    column->addWidget(m_divider);

    auto* descriptionRow = new QHBoxLayout;
    descriptionRow->setSpacing(10);
    m_descriptionLabel = new QLabel(this);
    m_descriptionLabel->setObjectName(u"schemeDescriptionLabel"_s);
    m_description = new DMarkdownField(
        scheme.readOnly(), scheme.description,
        [this](const QString& text) { return _handleDescriptionComplete(text); }, &holders.settings,
        this);
    m_description->setObjectName(u"schemeDescription"_s);
    m_description->setCharacterLimit(swipeloom_api::SchemeLimits::maxDescriptionLength);
    m_description->setMinimumHeight(descriptionMinHeight);
    m_description->setMaximumHeight(descriptionMaxHeight);
    // Its height is settled here from its width (fitDescription); the layout may take it down
    // to the minimum.
    m_description->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_descriptionLabel->setBuddy(m_description);
    descriptionRow->addWidget(m_descriptionLabel, 0, Qt::AlignTop);
    descriptionRow->addWidget(m_description, 1);
    column->addLayout(descriptionRow);

    m_shownSchemeId = scheme.id;
    connect(&holders.scheme, &SchemeProvider::changed, this, &SchemeInfoBox::refresh);
    // A description being edited belongs to the scheme it was opened for: it is stored there
    // before another scheme is shown (or this one deleted, copied or applied).
    connect(&holders.schemeActions, &SchemeActions::editsEnding, this, [this] {
        Guard::run("Storing the description being edited", [this] {
            if (!m_description->finishEdit()) {
                m_holders.schemeActions.keepUnsavedEdit();
            }
        });
    });
    connect(&holders.schemeActions, &SchemeActions::switchHeld, this,
            [this](const LocalSchemeEntryPtr& wanted) {
                Guard::run("Asking about the unsaved description",
                           [&] { askAboutUnsavedDraft(wanted); });
            });
    connect(&Localization::instance(), &Localization::localeChanged, this,
            &SchemeInfoBox::retranslate);
    connect(m_description, &DMarkdownField::contentChanged, this, &SchemeInfoBox::fitDescription);
    // The description's height depends on its width: it is measured once the layout has given
    // it one (laying the text out at a guessed width first would be wasted at start), and again
    // whenever the window makes it wider or narrower.
    m_description->installEventFilter(this);
    retranslate();
}

// Reacts to a change of width only: fitDescription() sets the height, which causes a resize event
// of its own, and answering that one would measure the text again for nothing. The event is passed
// on in either case.
bool SchemeInfoBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_description && event->type() == QEvent::Resize &&
        static_cast<QResizeEvent*>(event)->size().width() !=
            static_cast<QResizeEvent*>(event)->oldSize().width()) {
        fitDescription();
    }
    return QWidget::eventFilter(watched, event);
}

void SchemeInfoBox::retranslate() {
    m_nameLabel->setText(textOf(u"gesture_editor.info.name"));
    m_descriptionLabel->setText(textOf(u"gesture_editor.info.description"));
    m_name->setAccessibleName(textOf(u"gesture_editor.info.name"));
    m_description->setFieldName(textOf(u"gesture_editor.info.description"));
}

void SchemeInfoBox::refresh() {
    const Scheme& scheme = m_holders.scheme.value();
    m_name->setProps(scheme.name, scheme.readOnly());
    refreshUpload();
    if (scheme.id != m_shownSchemeId) {
        m_shownSchemeId = scheme.id;
        m_description->reset(scheme.readOnly(), scheme.description);
    } else {
        m_description->setProps(scheme.readOnly(), scheme.description);
    }
}

void SchemeInfoBox::fitDescription() {
    // The field wants to be as high as its content, within 48 to 300, and gives way down to 48
    // when the window is short: the bindings table keeps its rows in view and the description
    // scrolls in what is left.
    const int width = m_description->width();
    if (width <= 0) {
        return;
    }
    const int height = std::clamp(m_description->heightForWidth(width), descriptionMinHeight,
                                  descriptionMaxHeight);
    if (m_description->maximumHeight() != height) {
        m_description->setMaximumHeight(height);
    }
    m_description->updateGeometry();
}

bool SchemeInfoBox::_handleNameComplete(const QString& text) {
    const QString name = text.trimmed();
    m_holders.scheme.setProps({.name = name});
    const QString id = m_holders.scheme.value().id;
    for (const LocalSchemeEntryPtr& entry : m_holders.localSchemes.entries()) {
        if (entry->scheme->id != id && entry->scheme->name == name) {
            Notificator::error(this, textOf(u"info.scheme_name_conflict.title"),
                               textOf(u"info.scheme_name_conflict.description"));
            return false;
        }
    }
    const LocalSchemeEntryPtr entry = m_holders.localSchemes.entryWithSchemeId(id);
    // Unchanged, the file is left alone: leaving the field is not an edit.
    if (entry && entry->scheme->name != std::optional<QString>(name)) {
        // A failed write is reported by the store's own error toast.
        m_holders.localSchemes.update(entry, [&name](Scheme& scheme) { scheme.name = name; });
    }
    return true;
}

bool SchemeInfoBox::_handleDescriptionComplete(const QString& text) {
    const QString description = text.trimmed();
    // Stored first: a description the file did not take is not shown as the scheme's, it
    // stays a draft in the editor (the store's error toast says why).
    if (const LocalSchemeEntryPtr entry =
            m_holders.localSchemes.entryWithSchemeId(m_holders.scheme.value().id)) {
        if (!m_holders.localSchemes.update(
                entry, [&description](Scheme& scheme) { scheme.description = description; })) {
            return false;
        }
    }
    m_holders.scheme.setProps({.description = description});
    return true;
}

void SchemeInfoBox::askAboutUnsavedDraft(const std::weak_ptr<LocalSchemeEntry>& wanted) {
    if (m_askingAboutDraft) {
        return;
    }
    m_askingAboutDraft = true;
    QPointer<SchemeInfoBox> self(this);
    const auto answered = [self, wanted](AlertButton button) {
        if (!self) {
            return;
        }
        self->m_askingAboutDraft = false;
        Guard::run("Answering about the unsaved description", [&] {
            if (button != AlertButton::negative) {
                // Keep editing: the draft stays, and so does the scheme.
                if (MdEditor* editor = self->m_description->editor()) {
                    editor->textArea()->setFocus(Qt::OtherFocusReason);
                }
                return;
            }
            self->m_description->discardDraft();
            const LocalSchemeEntryPtr entry = wanted.lock();
            if (entry && self->m_holders.localSchemes.rowOf(entry.get()) >= 0) {
                self->m_holders.schemeSelection.selectEntry(entry.get());
            }
        });
    };
    try {
        Notificator::showConfirm(textOf(u"info.unsaved_description.title"),
                                 textOf(u"info.unsaved_description.description"), answered,
                                 textOf(u"str.keep_editing"), textOf(u"str.discard"));
    } catch (...) {
        m_askingAboutDraft = false;
        throw;
    }
}

void SchemeInfoBox::refreshUpload() {
    m_upload->setAction(!m_holders.scheme.value().readOnly() && !m_uploading,
                        [this] { _handleUpload(); });
    SchemeListPanel::showBusy(m_upload, m_uploading, u"waiting.uploading"_s);
}

void SchemeInfoBox::setUploading(bool uploading) {
    m_uploading = uploading;
    refreshUpload();
}

void SchemeInfoBox::_handleUpload() {
    // One upload at a time: a second press while the market is asked would upload twice.
    if (m_uploading) {
        return;
    }
    // What the user has typed goes up too: open edits are stored first. A draft that could not
    // be stored stays open, marked, and nothing is uploaded (the store's toast said why).
    if (!m_holders.schemeActions.finishEditing()) {
        return;
    }
    const Scheme& scheme = m_holders.scheme.value();
    if (!scheme.description || scheme.description->isEmpty()) {
        Notificator::error(this, textOf(u"info.upload.pls_add_description"));
        return;
    }
    const std::optional<QString>& token = m_holders.configs.value().accessToken;
    if (!token || token->isEmpty()) {
        ContentLayoutProvider* layout = &m_holders.layout;
        QPointer<SchemeInfoBox> self(this);
        Notificator::showAlert(
            textOf(u"info.login_for_upload.title"), textOf(u"info.login_for_upload.description"),
            [self, layout](AlertButton button) {
                if (self && button == AlertButton::positive) {
                    layout->setProps({.marketOrMeOpened = true, .currentIsMarket = false});
                }
            });
        return;
    }
    if (!SchemeUploader::installed()) {
        Notificator::error(this, textOf(u"info.upload.failed"));
        return;
    }
    const SchemeUploader::Lookup& lookup = SchemeUploader::installedLookup();
    if (!scheme.uploaded.value_or(false) || !lookup) {
        askShareAndUpload();
        return;
    }
    // An update keeps what the market shows: a shared scheme stays shared, a private one
    // private. Only a scheme the market does not hold (any more) is a first upload again.
    QPointer<SchemeInfoBox> self(this);
    setUploading(true);
    lookup(scheme.id, this, [self](SchemeUploader::Published published) {
        if (!self) {
            return;
        }
        self->setUploading(false);
        Guard::run("Uploading the scheme again", [&] {
            switch (published) {
            case SchemeUploader::Published::shared:
                self->askNoteAndUpload(true);
                break;
            case SchemeUploader::Published::privately:
                self->askNoteAndUpload(false);
                break;
            case SchemeUploader::Published::absent:
                self->askShareAndUpload();
                break;
            case SchemeUploader::Published::unknown:
                Notificator::error(self, textOf(u"info.upload.failed"));
                break;
            }
        });
    });
}

void SchemeInfoBox::askShareAndUpload() {
    QPointer<SchemeInfoBox> self(this);
    Notificator::showConfirm(
        textOf(u"info.upload_and_share.title"), textOf(u"info.upload_and_share.description"),
        [self](AlertButton button) {
            if (!self || (button != AlertButton::positive && button != AlertButton::negative)) {
                return;
            }
            Guard::run("Uploading the scheme",
                       [&] { self->upload(button == AlertButton::positive); });
        },
        textOf(u"str.share"), textOf(u"str.cancel"));
}

void SchemeInfoBox::askNoteAndUpload(bool share) {
    if (findChild<ChangeNoteDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        return;
    }
    auto* dialog = new ChangeNoteDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, share] {
        Guard::run("Uploading the next version", [&] { upload(share, dialog->note()); });
    });
    dialog->open();
}

void SchemeInfoBox::upload(bool share, const QString& note) {
    const SchemeUploader::Upload& uploadScheme = SchemeUploader::installed();
    if (!uploadScheme) {
        Notificator::error(this, textOf(u"info.upload.failed"));
        return;
    }
    const Scheme scheme = m_holders.scheme.value();
    const QString id = scheme.id;
    QPointer<SchemeInfoBox> self(this);
    setUploading(true);
    uploadScheme(scheme, share, note, this, [self, id](const SchemeUploader::Answer& answer) {
        if (!self) {
            return;
        }
        self->setUploading(false);
        switch (answer.result) {
        case SchemeUploader::Result::done:
            Notificator::success(self, textOf(u"info.upload.success"));
            if (const LocalSchemeEntryPtr entry =
                    self->m_holders.localSchemes.entryWithSchemeId(id)) {
                self->m_holders.localSchemes.update(entry,
                                                    [](Scheme& stored) { stored.uploaded = true; });
            }
            self->m_holders.refreshKey.setProps(QDateTime::currentMSecsSinceEpoch());
            break;
        case SchemeUploader::Result::name_occupied:
            Notificator::error(self, textOf(u"info.upload.name_occupied"),
                               textOf(u"info.upload.pls_rename"));
            break;
        case SchemeUploader::Result::error:
            Notificator::error(self, textOf(u"info.upload.failed"), failureReason(answer));
            break;
        }
    });
}
