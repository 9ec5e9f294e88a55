#pragma once

#include "WholeText.h"

#include "TrevantaKit/Backends/SFTPSession.h"
#include "UI/SSH/FingerprintText.h"
#include "UI/SSH/HostKeyBox.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A host-key question as a sheet puts it to the person, who compares the fingerprints character by
// character: a new key or a changed one, at the desktop's fonts or at larger ones.
struct HostKeyBoxCase {
    const char *label;
    bool changed;
    QString recorded;
    QString now;
    // Points of the sheet's text and of the fingerprints' fixed-width font; 0 keeps the desktop's.
    int textPoints;
    int fixedPoints;

    TrevantaKit::SFTPSession::HostKeyPrompt prompt(const QString &host) const {
        TrevantaKit::SFTPSession::HostKeyPrompt asked{host, 22, QStringLiteral("ssh-ed25519"), now};
        asked.changed = changed;
        asked.recordedKeyType = changed ? QStringLiteral("ssh-ed25519") : QString();
        asked.recordedFingerprint = recorded;
        return asked;
    }

    void applyFonts(QWidget *sheet, HostKeyBox *box) const {
        if (textPoints > 0) {
            QFont font = sheet->font();
            font.setPointSize(textPoints);
            sheet->setFont(font);
        }
        if (fixedPoints > 0) {
            for (FingerprintText *key : {box->recordedKey(), box->newKey()}) {
                QFont font = key->font();
                font.setPointSize(fixedPoints);
                key->setFont(font);
            }
        }
    }

    // Every character of the fingerprints shown and the warning to its last words, with nothing over
    // the button that trusts the key.
    void expectWhole(HostKeyBox *box) const {
        if (changed) {
            EXPECT_EQ(box->recordedKey()->text(), "ssh-ed25519 " + recorded);
            EXPECT_EQ(box->newKey()->text(), "ssh-ed25519 " + now);
            EXPECT_TRUE(box->text()->text().endsWith("until then every backup and send to it is refused."));
            EXPECT_EQ(WholeText::problems(box->recordedKey()), QStringList());
        } else {
            EXPECT_EQ(box->newKey()->text(), now);
            EXPECT_EQ(WholeText::problems(box->restText()), QStringList());
        }
        EXPECT_EQ(WholeText::problems(box->newKey()), QStringList());
        EXPECT_EQ(WholeText::problems(box->text()), QStringList());
        EXPECT_EQ(WholeText::hiddenBy(box->trustButton(), box->trustButton()->rect()), QStringList());
    }
};
