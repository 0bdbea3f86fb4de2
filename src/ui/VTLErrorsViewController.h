// VTLErrorsViewController: a list of errors under a headline and a header, each error with its
// description and reason. A minimal stand-in until the UI toolkit's own errors list exists.
#pragma once

#include "foundation/VTLError.h"

#include <QWidget>

class QLabel;
class QListWidget;

class VTLErrorsViewController : public QWidget
{
    Q_OBJECT
public:
    explicit VTLErrorsViewController(QWidget* parent = nullptr);

    void setErrors(const QList<VTLError>& errors);
    void setHeadline(const QString& headline);
    void setHeader(const QString& header);

    QString headline() const;
    QString header() const;
    int errorRowCount() const;
    QString errorRowText(int row) const;

private:
    QLabel* m_headline = nullptr;
    QLabel* m_header = nullptr;
    QListWidget* m_list = nullptr;
};
