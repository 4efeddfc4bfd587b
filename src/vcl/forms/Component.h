#pragma once

#include <QFlags>
#include <QHash>
#include <QObject>

// The state a component is in while a form file is read or while it sits in
// the form designer.
enum TComponentStateFlag { csLoading = 0x1, csDesigning = 0x2 };
Q_DECLARE_FLAGS(TComponentState, TComponentStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TComponentState)

enum TOperation { opInsert, opRemove };

// Base of the non-visual components a window places on itself. The owner is
// the QObject parent; a component created with a designing owner is designing
// too. A component told of another's removal (FreeNotification) hears of it
// through Notification before the other is gone.
class TComponent : public QObject {
    Q_OBJECT

public:
    explicit TComponent(QObject* AOwner);
    ~TComponent() override;

    TComponentState ComponentState() const { return state_; }

    // Marks the component as being loaded from a form file; Loaded ends it.
    void BeginLoading();
    // Puts the component into or out of the form designer.
    void SetDesigning(bool Value);

    // Asks to be told through Notification when AComponent is destroyed.
    void FreeNotification(QObject* AComponent);

    // Runs once every property from the form file has been written.
    virtual void Loaded();

protected:
    virtual void Notification(QObject* AComponent, TOperation Operation);

private:
    TComponentState state_;
    QHash<QObject*, QMetaObject::Connection> watched_;
};
