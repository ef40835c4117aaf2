// VelmorError: its constructor, members and readying.
#include "runtime/velmor_error.hpp"

#include <velmor.h>

#include "runtime/args.hpp"
#include "runtime/errors.hpp"
#include "runtime/function.hpp"
#include "runtime/members.hpp"
#include "runtime/text.hpp"
#include "runtime/types.hpp"

namespace velmorpy {

namespace {

// Reads the object through the extension's own layout; this holds for VelmorError and its
// subclasses, whose basic size starts from sizeof(VelmorErrorObject).
VelmorErrorObject* as_error(PyObject* op) { return reinterpret_cast<VelmorErrorObject*>(op); }

// Allocates through Exception's own tp_new with the given subtype, then sets the two fields to
// defaults (errno 0, message None), so an instance whose __init__ never runs, or fails, still
// answers both members.
PyObject* velmorerror_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  PyObject* self = reinterpret_cast<PyTypeObject*>(PyExc_Exception)->tp_new(type, args, kwargs);
  if (!self) return nullptr;
  as_error(self)->errno_ = 0;
  as_error(self)->message_ = Py_NewRef(Py_None);
  return self;
}

void velmorerror_dealloc(PyObject* op) noexcept {
  // message_ holds a str (or None): dropping it first cannot run code that sees
  // a half-dead exception; the base deallocation untracks and frees.
  Py_CLEAR(as_error(op)->message_);
  reinterpret_cast<PyTypeObject*>(PyExc_Exception)->tp_dealloc(op);
}

// Accepts two forms. If the first argument is a str or bytes, it is the message and the code stays
// -1, so VelmorError("no file") gives errno -1. Otherwise the first argument is the code and the
// second is the message. When the second is None, the library gives the text: VelmorError(5) asks
// VLMexplainerror(5), which returns the reason of this thread's last refused call once if that
// call refused with 5, and the code's table text otherwise.
int velmorerror_init(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return guarded_int([&] {
    Args a;
    if (unpack_init(&VelmorErrorType, args, kwargs, a) < 0) throw_error_set();
    PyObject* arg1 = a[0];
    PyObject* arg2 = a[1];
    int64_t code = -1;
    Ref message;
    if (PyUnicode_Check(arg1) || PyBytes_Check(arg1)) {
      message = Ref::borrow(arg1);
    } else {
      code = truncating_int<int64_t>(arg1);
      if (arg2 == Py_None) {
        // Checked before the library sees the code, so a value such as 2**40 is refused with
        // OverflowError rather than explained as a truncated int.
        if (code < INT32_MIN || code > INT32_MAX) raise(PyExc_OverflowError, "value too large to convert to int");
        // The library's text is UTF-8; a byte that is not would lose the
        // error to a UnicodeDecodeError, so it is kept as "\xNN".
        message = chars2str(VLMexplainerror(static_cast<int>(code)), "backslashreplace");
      } else {
        message = Ref::borrow(arg2);
      }
    }
    Ref text;
    // An exact str is kept as it is, a str subclass is refused with TypeError, and anything else,
    // bytes included, is converted through chars2str.
    if (PyUnicode_CheckExact(message.get())) {
      text = std::move(message);
    } else if (PyUnicode_Check(message.get())) {
      raise_format(PyExc_TypeError, "Expected %s, got %.200s", "unicode", Py_TYPE(message.get())->tp_name);
    } else {
      text = chars2str(message.get());
    }
    // Repeats the range check for the path where the message was given, since only the code-alone
    // path checked earlier; the -1 of the text-first form passes.
    if (code < INT32_MIN || code > INT32_MAX) raise(PyExc_OverflowError, "value too large to convert to int");
    Py_XSETREF(as_error(self)->message_, Py_NewRef(text.get()));
    as_error(self)->errno_ = static_cast<int>(code);
    // The base exception's args become (text,), so error.args and the default str of the error
    // show the message.
    Ref base_args = take(PyTuple_Pack(1, text.get()));
    return reinterpret_cast<PyTypeObject*>(PyExc_Exception)->tp_init(self, base_args.get(), nullptr);
  });
}

// --- members ---------------------------------------------------------------

PyObject* velmorerror_errno(PyObject* self, const Args&) { return PyLong_FromLong(as_error(self)->errno_); }

PyObject* velmorerror_message(PyObject* self, const Args&) { return Py_NewRef(as_error(self)->message_); }

// A pickle keeps the code and the text, so the unpickled error equals the original.
PyObject* velmorerror_reduce(PyObject* self, const Args&) {
  // Attributes set on the error's instance dict travel as the pickle's state and are restored on
  // unpickling; an empty dict sends None instead.
  Ref dict = take(PyObject_GenericGetDict(self, nullptr));
  PyObject* state = PyDict_GET_SIZE(dict.get()) ? dict.get() : Py_None;
  // Unpickling calls type(errno, message), the second form of __init__, so the message is the
  // stored text and is not looked up in the library again, where a one-time reason would already
  // be gone.
  return Py_BuildValue("O(iO)O", reinterpret_cast<PyObject*>(Py_TYPE(self)), as_error(self)->errno_,
                       as_error(self)->message_, state);
}

const FunctionDef velmorerror_members[] = {
    {"errno", "self", velmorerror_errno, Kind::Constant,
     "\n        The error code corresponding to the current exception.\n        ", __LINE__},
    {"message", "self", velmorerror_message, Kind::Constant,
     "\n        Text description corresponding to the current exception\n        ", __LINE__},
    {"__reduce__", "self", velmorerror_reduce, Kind::Method, nullptr, __LINE__},
    {nullptr, nullptr, nullptr, Kind::Function, nullptr, 0},
};

}  // namespace

const char velmorerror_init_params[] = "arg1, arg2: str = None";

void prepare_velmorerror() {
  VelmorErrorType.tp_name = "velmorpy.VelmorError";
  VelmorErrorType.tp_basicsize = sizeof(VelmorErrorObject);
  VelmorErrorType.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
  VelmorErrorType.tp_base = reinterpret_cast<PyTypeObject*>(PyExc_Exception);
  VelmorErrorType.tp_new = slot(velmorerror_new);
  VelmorErrorType.tp_init = slot(velmorerror_init);
  VelmorErrorType.tp_dealloc = slot(velmorerror_dealloc);
  VelmorErrorType.tp_traverse = reinterpret_cast<PyTypeObject*>(PyExc_Exception)->tp_traverse;
  VelmorErrorType.tp_clear = reinterpret_cast<PyTypeObject*>(PyExc_Exception)->tp_clear;
  // Instances get the same __dict__ slot as other exceptions, which __reduce__ reads through
  // PyObject_GenericGetDict.
  VelmorErrorType.tp_dictoffset = offsetof(PyBaseExceptionObject, dict);
}

void bind_velmorerror_namespace() {
  bind_public_members(&VelmorErrorType, velmorerror_members, __FILE__);
}

}  // namespace velmorpy
