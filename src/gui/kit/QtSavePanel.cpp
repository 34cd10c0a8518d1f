#include "QtSavePanel.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>

#include "SaveNames.h"

namespace brindle {

// Qt's save dialog, with the accessory kept out of its own clean-up and the
// typed name read by the save naming rules.
class SaveFileDialog : public QFileDialog {
  public:
    SaveFileDialog() {
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
    }
    // The accessory is not the dialog's to delete, even when the window the
    // dialog belongs to goes first.
    ~SaveFileDialog() override { placeAccessory(nullptr); }

    void setExtensions(const QStringList& extensions) {
        extensions_ = extensions;
        QStringList globs;
        for (const QString& extension : extensions) globs << QStringLiteral("*.") + extension;
        setNameFilters(
            {extensions.isEmpty()
                 ? QCoreApplication::translate("brindle::QtSavePanel", "All files (*)")
                 : extensions.join(u' ') + QStringLiteral(" (") + globs.join(u' ') + u')'});
        setDefaultSuffix(extensions.value(0));
    }

    // Puts `accessory` on a row of its own under the chooser; the one before
    // leaves the dialog and becomes a hidden window of its own.
    void placeAccessory(QWidget* accessory) {
        if (accessory_ == accessory) return;
        auto* grid = qobject_cast<QGridLayout*>(layout());
        if (QWidget* old = accessory_) {
            if (grid) grid->removeWidget(old);
            old->hide();
            old->setParent(nullptr);
        }
        accessory_ = accessory;
        if (!accessory || !grid) return;
        if (accessoryRow_ < 0) accessoryRow_ = grid->rowCount();
        grid->addWidget(accessory, accessoryRow_, 0, 1, grid->columnCount());
        accessory->show();
    }

    void setOffered(const QStringList& offered) { offered_ = offered; }

    // What the typed name means (SaveNames): an offered format's extension
    // is kept, another media extension is refused with a word to the user
    // (the panel stays open), and anything else gets the allowed extension,
    // before Qt looks for a file to overwrite. Qt itself would add it only
    // to a name without any dot ("clip", not "my.clip").
    void accept() override {
        if (!extensions_.isEmpty() && !nameIsAccepted()) return;
        QFileDialog::accept();
    }

  private:
    bool nameIsAccepted() {
        const QStringList files = selectedFiles();
        if (files.size() != 1) return true;
        const QFileInfo info(files.first());
        if (info.isDir()) return true;
        const QStringList offered = offered_.isEmpty() ? extensions_ : offered_;
        const SaveNames::TypedName typed =
            SaveNames::resolveTyped(info.fileName(), offered, extensions_.first());
        switch (typed.outcome) {
            case SaveNames::Typed::Keep:
                return true;
            case SaveNames::Typed::Refuse:
                refuse(info.fileName(), offered);
                return false;
            case SaveNames::Typed::Append:
                rename(info, typed.fileName);
                return true;
        }
        return true;
    }

    void refuse(const QString& fileName, const QStringList& offered) {
        QStringList formats;
        for (const QString& extension : offered) formats << extension.toUpper();
        QMessageBox box(
            QMessageBox::Warning,
            QCoreApplication::translate("brindle::QtSavePanel", "This format is not offered"),
            QCoreApplication::translate("brindle::QtSavePanel",
                                        "\"%1\" ends in a format this tool does not write.")
                .arg(fileName),
            QMessageBox::Ok, this);
        box.setInformativeText(
            QCoreApplication::translate("brindle::QtSavePanel",
                                        "Name the file with one of these extensions: %1; or "
                                        "leave the extension off to save as %2.")
                .arg(formats.join(QStringLiteral(", ")), extensions_.first().toUpper()));
        box.exec();
    }

    void rename(const QFileInfo& info, const QString& named) {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) return;
        // A file picked in the list would otherwise win over the typed name.
        if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")))
            if (list->selectionModel()) list->selectionModel()->clearSelection();
        edit->setText(info.absolutePath() == directory().absolutePath()
                          ? named
                          : info.absolutePath() + u'/' + named);
    }

    QStringList extensions_;
    QStringList offered_;
    QPointer<QWidget> accessory_;
    int accessoryRow_ = -1;
};

QtSavePanel::QtSavePanel() = default;

QtSavePanel::~QtSavePanel() {
    delete dialog_.data();
}

SaveFileDialog* QtSavePanel::ensureDialog() {
    if (dialog_) return dialog_;
    dialog_ = new SaveFileDialog;
    dialog_->setExtensions(extensions_);
    dialog_->setOffered(offered_);
    dialog_->placeAccessory(accessory_);
    QObject::connect(dialog_, &QDialog::finished, dialog_,
                     [this](int result) { finished(result); });
    return dialog_;
}

QFileDialog* QtSavePanel::dialog() {
    return ensureDialog();
}

void QtSavePanel::setAllowedExtensions(const QStringList& extensions) {
    extensions_ = extensions;
    ensureDialog()->setExtensions(extensions);
}

void QtSavePanel::setOfferedExtensions(const QStringList& extensions) {
    offered_ = extensions;
    ensureDialog()->setOffered(extensions);
}

void QtSavePanel::setStart(const QString& folder, const QString& name) {
    SaveFileDialog* dialog = ensureDialog();
    if (!folder.isEmpty()) dialog->setDirectory(folder);
    if (!name.isEmpty()) dialog->selectFile(name);
}

void QtSavePanel::setAccessory(QWidget* accessory) {
    accessory_ = accessory;
    ensureDialog()->placeAccessory(accessory);
}

void QtSavePanel::begin(QWidget* window, std::function<void(std::optional<QUrl>)> done) {
    SaveFileDialog* dialog = ensureDialog();
    if (window && dialog->parentWidget() != window)
        dialog->setParent(window, dialog->windowFlags());
    done_ = std::move(done);
    dialog->open();
}

void QtSavePanel::finished(int result) {
    auto done = std::move(done_);
    done_ = nullptr;
    if (!done) return;
    const QList<QUrl> chosen = dialog_->selectedUrls();
    if (result == QDialog::Accepted && !chosen.isEmpty())
        done(chosen.first());
    else
        done(std::nullopt);
}

}  // namespace brindle
