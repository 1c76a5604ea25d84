// Small fixtures for faults that the corpus runs found in the readers.

#include "FastXml.h"
#include "XmlFile.h"
#include "XmlNode.h"

#include <gtest/gtest.h>
