#pragma once

#include <atomic>
#include <utility>

// Reference-counted interfaces. Items, file systems and metadata records hand
// out `this` to listeners and containers, so the count lives in the object
// (intrusive) and is atomic: the loader thread holds references too.
class IInterface {
public:
    virtual void AddRef() noexcept = 0;
    virtual void Release() noexcept = 0;

protected:
    virtual ~IInterface() = default;
};

// Base of every counted object. A new object starts at zero; the first TIntf
// that takes it counts one.
class TInterfacedObject : public virtual IInterface {
public:
    void AddRef() noexcept override { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept override
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int RefCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

protected:
    TInterfacedObject() = default;
    TInterfacedObject(const TInterfacedObject &) = delete;
    TInterfacedObject &operator=(const TInterfacedObject &) = delete;
    ~TInterfacedObject() override = default;

private:
    std::atomic<int> m_refCount{0};
};

// Holder of one reference, like an interface variable.
template <class T>
class TIntf {
public:
    TIntf() noexcept = default;
    TIntf(std::nullptr_t) noexcept {}
    TIntf(T *p) noexcept : m_p(p) { if (m_p) m_p->AddRef(); }
    TIntf(const TIntf &o) noexcept : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
    TIntf(TIntf &&o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U>
    TIntf(const TIntf<U> &o) noexcept : m_p(o.get()) { if (m_p) m_p->AddRef(); }
    ~TIntf() { if (m_p) m_p->Release(); }

    TIntf &operator=(TIntf o) noexcept { std::swap(m_p, o.m_p); return *this; }

    T *get() const noexcept { return m_p; }
    T *operator->() const noexcept { return m_p; }
    T &operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    void reset() noexcept { TIntf().swap(*this); }
    void swap(TIntf &o) noexcept { std::swap(m_p, o.m_p); }

    friend bool operator==(const TIntf &a, const TIntf &b) noexcept { return a.m_p == b.m_p; }
    friend bool operator==(const TIntf &a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

private:
    T *m_p = nullptr;
};
