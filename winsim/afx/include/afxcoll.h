// The class library's collections: an array of strings.
#pragma once

#include <vector>

#include "afx.h"

class CStringArray : public CObject {
public:
    INT_PTR GetSize() const { return static_cast<INT_PTR>(items_.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return items_.empty(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    // Grows with empty strings or cuts to `size`.
    void SetSize(INT_PTR size, INT_PTR grow_by = -1);

    const CString& GetAt(INT_PTR index) const { return items_.at(static_cast<size_t>(index)); }
    void SetAt(INT_PTR index, LPCSTR text) { items_.at(static_cast<size_t>(index)) = text; }
    CString& ElementAt(INT_PTR index) { return items_.at(static_cast<size_t>(index)); }
    const CString& operator[](INT_PTR index) const { return GetAt(index); }
    CString& operator[](INT_PTR index) { return ElementAt(index); }
    // Sets the element, growing the array when the index lies beyond its end.
    void SetAtGrow(INT_PTR index, LPCSTR text);

    INT_PTR Add(LPCSTR text);
    INT_PTR Add(const CString& text) { return Add(static_cast<LPCSTR>(text)); }
    INT_PTR Append(const CStringArray& other);
    void Copy(const CStringArray& other) { items_ = other.items_; }
    void InsertAt(INT_PTR index, LPCSTR text, INT_PTR count = 1);
    void RemoveAt(INT_PTR index, INT_PTR count = 1);
    void RemoveAll() { items_.clear(); }
    void FreeExtra() { items_.shrink_to_fit(); }

private:
    std::vector<CString> items_;
};
