// Associated delegates: an object carries a delegate without a delegate property of its own, and
// calls the delegate's methods in one line; methods the delegate does not implement do nothing.
//
// A delegate interface is a class derived from VTLDelegate whose methods are virtual, take the
// calling object first and do nothing by default (so "not implemented" is the default body). The
// interface a carrier expects is found from the delegate's type: calls name the interface's
// method, and a delegate that does not derive from that interface is skipped. A carrier derives
// from VTLAssociatedDelegateCarrier.
//
// The carrier does not keep its delegate alive; when the delegate goes away the carrier's link
// clears itself (owners still clear it in their teardown). One thread at a time (the main thread).
#pragma once

#include <functional>
#include <memory>
#include <vector>

class VTLDelegate
{
public:
    VTLDelegate() : m_alive(std::make_shared<char>(0)) {}
    virtual ~VTLDelegate() = default;
    VTLDelegate(const VTLDelegate&) : VTLDelegate() {}
    VTLDelegate& operator=(const VTLDelegate&) { return *this; }

    // Expires when the delegate goes away.
    std::weak_ptr<void> liveness() const { return m_alive; }

private:
    std::shared_ptr<char> m_alive;
};

// A weak reference to a delegate: answers nullptr once it has gone away.
class VTLWeakDelegate
{
public:
    VTLWeakDelegate() = default;
    explicit VTLWeakDelegate(VTLDelegate* delegate)
        : m_delegate(delegate), m_alive(delegate ? delegate->liveness() : std::weak_ptr<void>())
    {
    }
    VTLDelegate* get() const { return m_alive.expired() ? nullptr : m_delegate; }

private:
    VTLDelegate* m_delegate = nullptr;
    std::weak_ptr<void> m_alive;
};

class VTLAssociatedDelegateCarrier
{
public:
    virtual ~VTLAssociatedDelegateCarrier() = default;

    // The same delegate again changes nothing; nullptr clears.
    void setVTLDelegate(VTLDelegate* delegate)
    {
        if (delegate == vtlDelegate())
            return;
        m_delegate = VTLWeakDelegate(delegate);
    }
    VTLDelegate* vtlDelegate() const { return m_delegate.get(); }
    void clearVTLDelegate() { m_delegate = VTLWeakDelegate(); }

    // Calls the interface's method on the delegate when there is one that implements the interface.
    template <class Interface, class... Params, class... Args>
    void callVTLDelegate(void (Interface::*method)(Params...), Args&&... args) const
    {
        if (auto* target = dynamic_cast<Interface*>(vtlDelegate()))
            (target->*method)(std::forward<Args>(args)...);
    }

    // The same for a method with a result: written to *result only when the call happened.
    template <class Interface, class R, class... Params, class... Args>
    bool callVTLDelegateReturning(R (Interface::*method)(Params...), R* result, Args&&... args) const
    {
        auto* target = dynamic_cast<Interface*>(vtlDelegate());
        if (!target)
            return false;
        R value = (target->*method)(std::forward<Args>(args)...);
        if (result)
            *result = std::move(value);
        return true;
    }

private:
    VTLWeakDelegate m_delegate;
};

// Lets several clients push and pop themselves as the delegate of an object with one ordinary
// delegate property: the top entry is the delegate; entries hold their delegates weakly.
template <class D>
class VTLDelegateStack
{
public:
    using Setter = std::function<void(D*)>;

    // nullptr is ignored; otherwise the delegate goes on top and becomes the object's delegate.
    void push(D* delegate, const Setter& setter)
    {
        if (!delegate)
            return;
        m_entries.insert(m_entries.begin(), VTLWeakDelegate(delegate));
        if (setter)
            setter(delegate);
    }

    // The next entry's delegate (nullptr when there is none or it is gone) becomes the object's
    // delegate, and the top entry is removed.
    void pop(const Setter& setter)
    {
        if (m_entries.empty())
            return;
        D* next = m_entries.size() > 1 ? dynamic_cast<D*>(m_entries[1].get()) : nullptr;
        if (setter)
            setter(next);
        m_entries.erase(m_entries.begin());
    }

    bool isEmpty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }

private:
    std::vector<VTLWeakDelegate> m_entries;
};

// One delegate property of an object with its stack: the delegate set or pushed last, held
// weakly.
template <class D>
class VTLStackedDelegate
{
public:
    void push(D* delegate)
    {
        m_stack.push(delegate, [this](D* d) { set(d); });
    }
    void pop()
    {
        m_stack.pop([this](D* d) { set(d); });
    }
    D* get() const { return static_cast<D*>(m_current.get()); }
    void set(D* delegate) { m_current = VTLWeakDelegate(delegate); }
    // No delegate now; the stack stays as it is.
    void clear() { m_current = {}; }

private:
    VTLDelegateStack<D> m_stack;
    VTLWeakDelegate m_current;
};
