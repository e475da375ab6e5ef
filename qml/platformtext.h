// PlatformText (QML singleton of Korvel): the words of the platform layer's
// table (platform/platform_texts.h) for the documents' texts that name a part
// of the operating system, so that no document names one itself.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

class PlatformText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString systemName READ systemName CONSTANT)
    Q_PROPERTY(QString system READ system CONSTANT)
    Q_PROPERTY(QString frameSource READ frameSource CONSTANT)
    Q_PROPERTY(QString defaultMicrophone READ defaultMicrophone CONSTANT)
    Q_PROPERTY(QString outputDevice READ outputDevice CONSTANT)
    Q_PROPERTY(QString soundMixer READ soundMixer CONSTANT)
    Q_PROPERTY(QString soundSettings READ soundSettings CONSTANT)
    Q_PROPERTY(QString gameSoundRequirement READ gameSoundRequirement CONSTANT)
    Q_PROPERTY(QString rawInput READ rawInput CONSTANT)
    Q_PROPERTY(QString credentialStore READ credentialStore CONSTANT)
    Q_PROPERTY(QString firewallNamed READ firewallNamed CONSTANT)
    Q_PROPERTY(QString firewallBlockRuleAdvice READ firewallBlockRuleAdvice CONSTANT)

public:
    explicit PlatformText(QObject* parent = nullptr);

    QString systemName() const;
    QString system() const;
    QString frameSource() const;
    QString defaultMicrophone() const;
    QString outputDevice() const;
    QString soundMixer() const;
    QString soundSettings() const;
    QString gameSoundRequirement() const;
    QString rawInput() const;
    QString credentialStore() const;
    QString firewallNamed() const;
    QString firewallBlockRuleAdvice() const;
};
