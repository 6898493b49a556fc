#include "pipeline/cr2_work_items.h"

CR2_data_item::CR2_data_item() : id(-1), detectState(0), rawWidth(0), rawHeight(0) {}

CR2_job_item::CR2_job_item() : id(-1), nameVariant(0) {}

namespace {

template <typename List>
void registerSequenceConversion() {
  const int listType = qMetaTypeId<List>();
  const int iterableType = qMetaTypeId<QtMetaTypePrivate::QSequentialIterableImpl>();
  if (!QMetaType::hasRegisteredConverterFunction(listType, iterableType))
    QMetaType::registerConverter<List, QtMetaTypePrivate::QSequentialIterableImpl>(
        QtMetaTypePrivate::QSequentialIterableConvertFunctor<List>());
}

// The items cross threads through queued connections and invokeMethod, which look
// them up by name, so they are registered before main() runs. The constructors live
// in this file, so every program that uses the items also links this registration.
struct WorkItemMetaTypes {
  WorkItemMetaTypes() {
    qRegisterMetaType<CR2_job_item>("CR2_job_item");
    qRegisterMetaType<CR2_data_item>("CR2_data_item");
    qRegisterMetaType<CR2_job_list>("CR2_job_list");
    qRegisterMetaType<QList<CR2_data_item>>();
    registerSequenceConversion<CR2_job_list>();
    registerSequenceConversion<QList<CR2_data_item>>();
  }
};

const WorkItemMetaTypes workItemMetaTypes;

}  // namespace
