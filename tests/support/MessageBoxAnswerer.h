// MessageBoxAnswerer: records every message box the program shows and answers it.
//
//   MessageBoxAnswerer answerer;          // from now on every box is answered with OK
//   ... drive the program ...
//   ASSERT_EQ(answerer.Messages().size(), 1u);
//   EXPECT_EQ(answerer.Messages()[0].text, "Please enter an integer.");
//
// A box is answered once it shows, from the event loop: with the reply button when the
// box has one (OK unless SetReply says otherwise), else with its escape button. With
// HoldOpen(true) boxes stay open until AnswerOpen().
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <vector>

struct ShownMessage
{
    QString caption;
    QString text;
    bool hasOwner;           // false: shown without an owner window
    QPointer<QWidget> owner; // the owning window, while it exists
    bool hasIcon;
    QStringList buttons; // the buttons' texts
};

class MessageBoxAnswerer : public QObject
{
public:
    MessageBoxAnswerer();
    ~MessageBoxAnswerer() override;

    void SetReply(QMessageBox::StandardButton reply) { m_reply = reply; }
    void HoldOpen(bool hold) { m_hold = hold; }
    // Answers the boxes that are open now.
    void AnswerOpen();
    // The boxes open now.
    int OpenCount() const;

    const std::vector<ShownMessage>& Messages() const { return m_messages; }
    // Waits, running the event loop, until `count` boxes have been shown.
    bool WaitForMessages(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Answer(QMessageBox* box);

    QMessageBox::StandardButton m_reply = QMessageBox::Ok;
    bool m_hold = false;
    std::vector<ShownMessage> m_messages;
    std::vector<QPointer<QMessageBox>> m_open;
};
