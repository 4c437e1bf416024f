#ifndef VEXILO_TARGETPATH_H
#define VEXILO_TARGETPATH_H

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QString>

class QLineEdit;
class QPrintDialog;

// File names are bytes; the toolkit's dialogs deal in text, decoded as UTF-8.
// Bytes that are not UTF-8 decode to U+FFFD, and encoding that gives other
// bytes, maybe those of another file ("x\xff" reads as "x\uFFFD", which is a
// different name). These helpers keep a path from a dialog from being taken
// for another file.

// The bytes of path, a path that a dialog gave. False when the text cannot
// name its file exactly: it does not encode back to what it reads, or it
// holds U+FFFD where a folder on the way holds another name that reads the
// same (or cannot be listed to tell). *bytes is set either way, for the
// message.
bool ExactPathOf(const QString& path, QByteArray* bytes);

// A file in the current folder, as a print dialog can offer it: the full
// path where it reads as it is, else the name alone, which the dialog tests
// in the current folder.
struct FileHere {
    QString shown;   // the text for the dialog
    QByteArray path; // the file, byte for byte: absolute when the folder's path is known
};
FileHere FileInCurrentFolder(const QByteArray& name);

// Watches one QPrintDialog while it runs. When the user confirms it, the
// dialog tests the chosen file: it opens it for appending and, where nothing
// stood, removes the path again. For a symbolic link to nothing that creates
// the file the link names, empty, and removes the link. The watch notes such
// a link just before the test and, just after it, puts the link back and
// removes the empty file made through it, so the job finds the target as the
// user left it. A FIFO without a reader would hold the test's open, and the
// window with it, until someone reads: the watch holds a read end open for
// the length of the test, so that the test passes at once and the job then
// fails at once, as a save into it does. It also keeps the file name text the
// user confirmed.
class PrintDialogWatch
{
public:
    explicit PrintDialogWatch(QPrintDialog* dialog);
    ~PrintDialogWatch();
    PrintDialogWatch(const PrintDialogWatch&) = delete;
    PrintDialogWatch& operator=(const PrintDialogWatch&) = delete;

    // The file name as it stood when the dialog was last confirmed; null
    // when it was not confirmed through its buttons.
    QString Confirmed() const { return mConfirmed; }

private:
    void BeforeTest();
    void AfterTest();

    QPointer<QLineEdit> mName;
    QMetaObject::Connection mBefore;
    QMetaObject::Connection mAfter;
    QString mConfirmed;
    QByteArray mLink;   // a link to nothing, as the test found it
    QByteArray mTarget; // what it names
    int mFifo = -1;     // a read end held open on the chosen FIFO during the test
};

#endif
