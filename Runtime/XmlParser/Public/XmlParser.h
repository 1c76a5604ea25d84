#pragma once

// The whole public API of the XmlParser module.
#include "FastXml.h"
#include "XmlFile.h"
#include "XmlNode.h"
#include "XmlParserModule.h"
