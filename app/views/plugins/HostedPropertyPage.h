// A plug-in's property page made ready for a host: created, given its site and its object, and
// asked for its title and size. The plug-in dialog and the property view host pages this way.
#pragma once

#include "platform/com/PropertyPage.h"
#include "platform/mfc/String.h"

struct HostedPropertyPage {
    IPropertyPage* page = nullptr;  // one reference, the host's
    CString title;
    SIZE size{};
    CString helpFile;
};

// The page of that class made in-process and set up over the object; on failure nothing is kept
// (the page, when made, is let go of its site and objects and released).
HRESULT MakeHostedPropertyPage(const GUID& pageClass, IPropertyPageSite* site, IUnknown* object, HostedPropertyPage* out);

// The same for a page the host already holds (its reference handed over).
HRESULT SetUpHostedPropertyPage(IPropertyPage* page, IPropertyPageSite* site, IUnknown* object, HostedPropertyPage* out);

// The page let go of its site and objects and released.
void ReleaseHostedPropertyPage(HostedPropertyPage* page);
