#pragma once

#include <QStyledItemDelegate>

// Draws the places of the folder dialog's sidebar, naming a mounted share by its share and server
// ("photos on 127.0.0.1:4450") where GVfs's folder name would show, cut short, the same "smb-share:"
// for every share. Places that are not there are drawn greyed out, as the dialog's own drawing does.
class ShareSidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The name a place at the URL shows: "<share> on <server>[:<port>]" for a mounted share's folder in
    // GVfs's FUSE folder `gvfsFolder`; empty for any other place, which keeps its own name.
    static QString shareName(const QUrl &place, const QString &gvfsFolder);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
