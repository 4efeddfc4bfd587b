#include "vcl/forms/Component.h"

TComponent::TComponent(QObject* AOwner)
    : QObject(AOwner) {
    if (const auto* owner = qobject_cast<const TComponent*>(AOwner);
        owner && owner->ComponentState().testFlag(csDesigning))
        state_ |= csDesigning;
}

TComponent::~TComponent() {
    // The derived parts are gone: nothing may reach Notification any more.
    for (const auto& connection : std::as_const(watched_))
        disconnect(connection);
}

void TComponent::BeginLoading() {
    state_ |= csLoading;
}

void TComponent::SetDesigning(bool Value) {
    state_.setFlag(csDesigning, Value);
}

void TComponent::FreeNotification(QObject* AComponent) {
    if (!AComponent || watched_.contains(AComponent))
        return;
    watched_.insert(AComponent,
                    connect(AComponent, &QObject::destroyed, this, [this](QObject* gone) {
                        watched_.remove(gone);
                        Notification(gone, opRemove);
                    }));
}

void TComponent::Loaded() {
    state_ &= ~TComponentState(csLoading);
}

void TComponent::Notification(QObject* AComponent, TOperation Operation) {
    Q_UNUSED(AComponent);
    Q_UNUSED(Operation);
}
