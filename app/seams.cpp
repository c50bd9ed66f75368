#include "form_view.h"
#include "platform.h"

namespace tavo {

FormView::~FormView() = default;
FormEvents::~FormEvents() = default;
Platform::~Platform() = default;

}  // namespace tavo
