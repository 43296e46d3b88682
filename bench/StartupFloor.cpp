// The least a start-up with the recorder window's controls can cost: a plain Qt dialog with the
// same controls and menu bar, and the audio library's session opened before the window shows.
// The start-up benchmark holds the recorder against it.
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <portaudio.h>

#include <cmath>

namespace
{
// DefaultButton and Status stand apart from Button and Label because MakeControl sets them up
// differently, and main looks for Status to find the label it updates.
enum class Kind
{
    DefaultButton,
    Button,
    Group,
    Radio,
    Label,
    Edit,
    Status
};

struct Control
{
    Kind kind;
    // UTF-8 with Qt's mnemonic marks: "&Record" underlines the R, and "&&" shows a single
    // ampersand.
    const char* caption;
    int x, y, width, height; // dialog units
};

// In tab order, as the recorder's window lays them out.
constexpr Control kControls[] = {
    {Kind::DefaultButton, "Save && Go", 71, 25, 50, 16},
    {Kind::Button, "Cancel", 72, 42, 50, 16},
    {Kind::Button, "&Record", 6, 24, 50, 14},
    {Kind::Button, "Play", 6, 60, 50, 14},
    {Kind::Button, "&Stop", 6, 42, 50, 14},
    {Kind::Group, "Sample Options", 132, 7, 105, 65},
    {Kind::Radio, "Mono", 145, 18, 33, 10},
    {Kind::Radio, "Stereo", 145, 30, 37, 10},
    {Kind::Label, "Max Seconds", 170, 52, 56, 8},
    {Kind::Edit, "", 144, 48, 26, 14},
    {Kind::Button, "Save", 71, 60, 50, 14},
    {Kind::Status, "Static", 7, 86, 117, 12},
};

// The dialog becomes the parent and so deletes the widget. Position and size are left to the
// caller, and as no tab order is set, the order of the calls decides it.
QWidget* MakeControl(const Control& control, QDialog* dialog)
{
    const QString caption = QString::fromUtf8(control.caption);
    switch (control.kind)
    {
        case Kind::DefaultButton:
        {
            auto* button = new QPushButton(caption, dialog);
            button->setDefault(true);
            return button;
        }
        case Kind::Button:
            return new QPushButton(caption, dialog);
        case Kind::Group:
            return new QGroupBox(caption, dialog);
        case Kind::Radio:
            return new QRadioButton(caption, dialog);
        case Kind::Label:
            return new QLabel(caption, dialog);
        case Kind::Edit:
        {
            auto* edit = new QLineEdit(caption, dialog);
            edit->setAlignment(Qt::AlignCenter);
            // Lets through digits or nothing, so a typed letter is refused. The edit is the
            // validator's parent and deletes it.
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
            return edit;
        }
        case Kind::Status:
        {
            auto* label = new QLabel(caption, dialog);
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            return label;
        }
    }
    return nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // A failure does not end the run: the window still opens, and the result is kept for the end.
    const PaError session = Pa_Initialize();

    QDialog dialog;
    dialog.setWindowTitle("Pelto Floor");

    auto* menuBar = new QMenuBar(&dialog);
    QMenu* file = menuBar->addMenu("File");
    file->addSeparator();
    file->addAction("Cancel", &dialog, &QDialog::reject);
    QMenu* tools = menuBar->addMenu("Tools");
    tools->addAction("Options");
    tools->setEnabled(false);
    menuBar->addMenu("Help")->addAction("About");
    // Measured once the menus are in, as their titles decide the height. No layout places the bar,
    // so the controls are moved down by this much.
    const int top = menuBar->sizeHint().height();

    // Dialog units as the platform converts them: a quarter of the average character width
    // across, an eighth of the line height down.
    const QFontMetrics metrics(dialog.font());
    // The divisor is a double to keep the fraction: an average width of 7 gives 1.75, so x = 71
    // becomes 124.25 and is rounded to 124 pixels.
    const double unitX = metrics.averageCharWidth() / 4.0;
    const double unitY = metrics.height() / 8.0;
    const auto pixels = [](int units, double unit)
    {
        return int(std::lround(units * unit));
    };

    QRadioButton* mono = nullptr;
    QLabel* status = nullptr;
    for (const Control& control : kControls)
    {
        QWidget* widget = MakeControl(control, &dialog);
        widget->setGeometry(pixels(control.x, unitX), top + pixels(control.y, unitY),
                            pixels(control.width, unitX), pixels(control.height, unitY));
        // The null test keeps the first radio button of the table, Mono; Stereo comes later and is
        // passed over. The cast holds because MakeControl returns a QRadioButton for this kind.
        if (control.kind == Kind::Radio && mono == nullptr)
            mono = static_cast<QRadioButton*>(widget);
        if (control.kind == Kind::Status)
            status = static_cast<QLabel*>(widget);
    }
    // Both radio buttons have the dialog as parent, not the group box, so Qt treats them as one
    // exclusive set. The table must hold a Radio and a Status, or these pointers stay null.
    mono->setChecked(true);
    dialog.resize(pixels(254, unitX), top + pixels(105, unitY));
    // After the resize, since the bar takes its width from the dialog.
    menuBar->setGeometry(0, 0, dialog.width(), top);

    dialog.show();
    // Runs from the event loop, so the text changes only after exec has started. With the label as
    // context, the call is dropped if the label is gone.
    QTimer::singleShot(0, status, [status] { status->setText("Stopped"); });
    const int result = application.exec();
    // Only a session that opened is closed: PortAudio wants one Pa_Terminate for each successful
    // Pa_Initialize.
    if (session == paNoError)
        Pa_Terminate();
    return result;
}
