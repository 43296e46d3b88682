/*
 * Shows a Qt save dialog that each DoModal sets up afresh from the stored members. No template
 * window is created: the base class gets template id 0 and supplies the parent. m_fileName is both
 * the proposal and the result, and a cancel leaves it unchanged.
 */
#include "platform/windows/FileDialog.h"

#include "platform/windows/qt/WidgetText.h"
#include "platform/windows/qt/WndAccess.h"

#include <QFile>
#include <QFileDialog>

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

BEGIN_MESSAGE_MAP(CFileDialog, CDialog)
END_MESSAGE_MAP()

namespace
{
// "WAV (*.wav)|*.wav||" -> "WAV (*.wav)". A description that does not name its patterns
// gets them appended, since Qt reads the patterns from the parentheses.
QStringList NameFilters(const CString& filter)
{
    const QStringList parts = ToQString(filter).split(u'|');
    QStringList filters;
    // Steps through description and pattern in pairs. "WAV (*.wav)|*.wav||" splits into four
    // parts, the last two empty, so the empty pair at i = 2 ends the loop.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    {
        const QString& description = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(u';', u' ');
        if (description.isEmpty() && patterns.isEmpty())
            break;
        // Qt wants blanks between patterns: "Audio" with "*.wav;*.aif" becomes "Audio (*.wav
        // *.aif)".
        const QString named = QStringLiteral("(%1)").arg(patterns);
        filters << (description.contains(named) ? description
                                                : QStringLiteral("%1 %2").arg(description, named));
    }
    return filters;
}
} // namespace

CFileDialog::CFileDialog(BOOL, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd)
    : CDialog(0, pParentWnd), m_defExt(lpszDefExt), m_fileName(lpszFileName), m_flags(dwFlags),
      m_filter(lpszFilter)
{
}

CFileDialog::~CFileDialog() = default;

INT_PTR CFileDialog::DoModal()
{
    QWidget* owner = WndAccess::OwnerWindow(m_pParentWnd, this);
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's option is the negative one, so it is switched on when the prompt flag is missing.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (m_flags & OFN_OVERWRITEPROMPT) == 0);
    if (!m_defExt.IsEmpty())
        dialog.setDefaultSuffix(ToQString(m_defExt));
    const QStringList filters = NameFilters(m_filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!m_fileName.IsEmpty())
        dialog.selectFile(QFile::decodeName(QByteArray(m_fileName)));
    dialog.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // Accepting without a selection counts as a cancel, which also keeps constFirst from reading
    // an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return IDCANCEL;
    const QByteArray path = QFile::encodeName(dialog.selectedFiles().constFirst());
    m_fileName = CString(path.constData(), static_cast<int>(path.size()));
    return IDOK;
}

CString CFileDialog::GetPathName() const
{
    return m_fileName;
}
