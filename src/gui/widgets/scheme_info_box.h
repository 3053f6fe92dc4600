#pragma once

#include "swipeloom_api/upload_rules.h"

#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>

struct Holders;
class CharacterCounter;
class DButton;
class DMarkdownField;
class DTextField;
class QLabel;
class Scheme;
struct LocalSchemeEntry;

// The market's upload of a scheme, installed by the market client. Until one is installed the
// upload button checks the description and the sign-in and then reports the upload as failed.
class SchemeUploader {
public:
    enum class Result { done, name_occupied, error };
    // What the market answered; for an error, why, as far as the client knows the reason, and
    // the market's own words (plain text, bounded).
    struct Answer {
        Answer(Result answered = Result::error,
               swipeloom_api::UploadRefusal why = swipeloom_api::UploadRefusal::other,
               QString words = QString())
            : result(answered)
            , refusal(why)
            , message(std::move(words)) {}
        Result result;
        swipeloom_api::UploadRefusal refusal;
        QString message;
    };
    using Done = std::function<void(const Answer&)>;
    // Uploads a copy of the scheme, shared or not, with the note of what its next version
    // changes (empty for none), and calls done on the event loop (only while context exists).
    using Upload = std::function<void(const Scheme& scheme, bool share, const QString& note,
                                      QObject* context, Done done)>;
    // How the market keeps a scheme uploaded before, under the signed-in account: shared,
    // privately, not at all (absent), or unknown (the market could not be asked).
    enum class Published { shared, privately, absent, unknown };
    using Lookup = std::function<void(const QString& uuid, QObject* context,
                                      std::function<void(Published)> done)>;

    // Empty functions uninstall. Without a lookup every upload asks whether to share.
    static void install(Upload upload, Lookup lookup = {});
    static const Upload& installed();
    static const Lookup& installedLookup();
};

// The gesture editor's scheme information box: the scheme's name field with the upload button,
// a divider, and the description field (48 to 300 high). Renaming refuses a name that another
// local scheme has; a new name or description is saved at once.
class SchemeInfoBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int descriptionMinHeight = 48;
    static constexpr int descriptionMaxHeight = 300;

    SchemeInfoBox(const Holders& holders, QWidget* parent = nullptr);

    DTextField* nameField() const { return m_name; }
    DMarkdownField* descriptionField() const { return m_description; }
    DButton* uploadButton() const { return m_upload; }
    CharacterCounter* nameCounter() const { return m_nameCounter; }

    // The handlers of the name field, the description field and the upload button.
    bool _handleNameComplete(const QString& text);
    // True when the description was stored (or there is no scheme file to store it in).
    bool _handleDescriptionComplete(const QString& text);
    void _handleUpload();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshUpload();
    void setUploading(bool uploading);
    void retranslate();
    void askShareAndUpload();
    // The next version of a scheme the market holds: asks for its change note, then uploads.
    void askNoteAndUpload(bool share);
    void upload(bool share, const QString& note = {});
    void fitDescription();
    // Another scheme was to be shown while the description's draft could not be stored.
    void askAboutUnsavedDraft(const std::weak_ptr<LocalSchemeEntry>& wanted);

    const Holders& m_holders;
    QLabel* m_nameLabel;
    QLabel* m_descriptionLabel;
    DTextField* m_name;
    CharacterCounter* m_nameCounter;
    DButton* m_upload;
    // From the press until the market's answer (the question in between excepted).
    bool m_uploading = false;
    QWidget* m_divider;
    DMarkdownField* m_description;
    // The scheme whose name and description the fields show.
    QString m_shownSchemeId;
    // The question about an unsaved draft is open.
    bool m_askingAboutDraft = false;
};
